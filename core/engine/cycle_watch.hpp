// The end of a run that alternates between two states for ever: after
// convergence a step and the next can undo each other exactly, so that every
// later pair of iterations repeats them. A full comparison is made only when
// an iteration moved the same pair as two iterations before and left
// alpha[i] and alpha[j] with the bits they had then; the common path costs a
// few comparisons.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace smo::detail {

class CycleWatch {
public:
    explicit CycleWatch(std::int32_t n_vars)
        : bytes_(n_vars > 0 ? static_cast<std::size_t>(n_vars) * sizeof(double) : 0) {}
    ~CycleWatch() { std::free(states_); }
    CycleWatch(const CycleWatch&) = delete;
    CycleWatch& operator=(const CycleWatch&) = delete;

    // After iteration `iteration` has moved (i, j) and updated the gradient,
    // with max_top and the step d: true when alpha and the gradient have the
    // bits they had two iterations before. The run to any cap then
    // alternates between the current state and the one before it
    // (restore_previous, with the step that led to it).
    bool repeats(std::int32_t iteration, std::int32_t i, std::int32_t j, double d, double max_top,
                 const double* alpha, const double* gradient) {
        Step& two_before = steps_[iteration & 1];
        const bool candidate = iteration >= 2 && i == two_before.i && j == two_before.j &&
                               same(alpha[i], two_before.alpha_i) &&
                               same(alpha[j], two_before.alpha_j);
        two_before = {i, j, alpha[i], alpha[j], d, max_top};

        if (watching_ && iteration == watched_ + 1) {
            keep(1, alpha, gradient);
            return false;
        }
        if (watching_ && iteration == watched_ + 2) {
            watching_ = false;
            if (candidate && std::memcmp(state(0), alpha, bytes_) == 0 &&
                std::memcmp(state(0) + count(), gradient, bytes_) == 0) {
                return true;
            }
        }
        if (candidate && !watching_ && allocate()) {
            keep(0, alpha, gradient);
            watching_ = true;
            watched_ = iteration;
        }
        return false;
    }

    // Puts alpha and the gradient back to the state before the repeat.
    void restore_previous(double* alpha, double* gradient) const {
        std::memcpy(alpha, state(1), bytes_);
        std::memcpy(gradient, state(1) + count(), bytes_);
    }
    // The step of the iteration that led to the previous state.
    std::int32_t previous_i() const { return previous_step().i; }
    std::int32_t previous_j() const { return previous_step().j; }
    double previous_d() const { return previous_step().d; }
    double previous_max_top() const { return previous_step().max_top; }

private:
    struct Step {
        std::int32_t i = -1, j = -1;
        double alpha_i = 0.0, alpha_j = 0.0;
        double d = 0.0, max_top = 0.0;
    };

    static bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
    std::size_t count() const { return bytes_ / sizeof(double); }
    double* state(int k) const { return states_ + static_cast<std::size_t>(k) * 2 * count(); }
    const Step& previous_step() const { return steps_[(watched_ + 1) & 1]; }

    // Two states of alpha and the gradient, taken the first time a
    // candidate shows; if that fails the run goes on without the check.
    bool allocate() {
        if (states_ == nullptr && bytes_ > 0) {
            states_ = static_cast<double*>(std::malloc(4 * bytes_));
        }
        return states_ != nullptr;
    }
    void keep(int k, const double* alpha, const double* gradient) {
        std::memcpy(state(k), alpha, bytes_);
        std::memcpy(state(k) + count(), gradient, bytes_);
    }

    std::size_t bytes_;
    double* states_ = nullptr;
    Step steps_[2];
    bool watching_ = false;
    std::int32_t watched_ = 0;
};

}  // namespace smo::detail
