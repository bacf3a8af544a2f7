// The shape rules every gateway shares, checked through the substitute host:
// a tensor is S x N x S or has S rows and S*N*S elements, sample_index and
// base_weights are single columns, each scalar holds one element, and no call
// asks for more outputs than the plug-in returns. A refused call raises its
// "<plugin>:<reason>" before it makes anything, names the argument (counted
// from 1) and says the size it got and the size it needs.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "bit_equality.hpp"
#include "mex.h"
#include "substitute_host.hpp"

namespace input_shape_checks {

namespace sh = substitute_host;

// Where a plug-in takes each input that has a shape rule (0-based positions)
// and the sizes of the valid call those positions belong to.
struct Positions {
    std::vector<std::size_t> tensors;
    std::size_t sample_index;
    std::size_t base_weights;
    std::vector<std::size_t> scalars;
    std::size_t S, N, n_vars;  // N of at least 1
};

// One argument put in place of a valid one: its dimensions, its values padded
// with zeros.
struct Edit {
    std::size_t position;
    std::vector<std::size_t> dimensions;
};

struct Mistake {
    std::vector<Edit> edits;
    std::string reason;
    std::size_t named;              // the argument the message names, from 1
    std::vector<std::string> says;  // texts the message contains
};

inline std::string size_text(std::initializer_list<std::size_t> dimensions) {
    std::string text;
    for (const std::size_t d : dimensions) {
        text += (text.empty() ? "" : "x") + std::to_string(d);
    }
    return text;
}

// The mistakes users make, against the valid call that p describes.
inline std::vector<Mistake> shape_mistakes(const Positions& p) {
    const std::size_t S = p.S, N = p.N, n = p.n_vars;
    const std::string needs = "it needs " + size_text({S, N, S}) + " or " + size_text({S, N * S});
    const std::size_t t = p.tensors.back();
    const std::size_t w = p.base_weights;
    std::vector<Mistake> mistakes = {
        {{{t, {S * N * S, 1}}},
         "badTensorSize",
         t + 1,
         {"is " + size_text({S * N * S, 1}) + "; " + needs}},
        {{{t, {1, S * N * S}}}, "badTensorSize", t + 1, {"is " + size_text({1, S * N * S}) + ";"}},
        {{{t, {S, N * S + 1}}}, "badTensorSize", t + 1, {"is " + size_text({S, N * S + 1}) + ";"}},
        {{{t, {S, N, S, 2}}}, "badTensorSize", t + 1, {"is " + size_text({S, N, S, 2}) + ";"}},
        {{{t, {N, S, S}}}, "badTensorSize", t + 1, {"is " + size_text({N, S, S}) + ";"}},
        // cat(3, K1, K2) of two Gram matrices, with two base weights.
        {{{t, {S, S, 2}}, {w, {2, 1}}},
         "badTensorSize",
         t + 1,
         {"is " + size_text({S, S, 2}) + "; it needs " + size_text({S, 2, S}),
          "permute(cat(3, K1, ..., KN), [1 3 2])"}},
        // N = 0 reads no tensor, which must then be empty.
        {{{w, {1, 0}}}, "badTensorSize", p.tensors.front() + 1, {"it needs to be empty"}},
        {{{p.sample_index, {1, n}}},
         "notColumn",
         p.sample_index + 1,
         {"is " + size_text({1, n}) + "; it needs a single column, " + size_text({n, 1})}},
        {{{w, {1, N, 2}}},
         "notColumn",
         w + 1,
         {"is " + size_text({1, N, 2}) + "; it needs a single column, " + size_text({2 * N, 1})}},
    };
    for (const std::size_t s : p.scalars) {
        mistakes.push_back(
            {{{s, {1, 2}}}, "notScalar", s + 1, {"is 1x2; it needs a scalar (1 element)"}});
        mistakes.push_back({{{s, {2, 1, 2}}}, "notScalar", s + 1, {"is 2x1x2;"}});
    }
    return mistakes;
}

// Each mistake, made on the valid inputs, is refused as it says: nothing is
// printed, no array is left behind and no output is set.
inline void expect_refused(sh::MexFunction mex_function, const std::string& plugin,
                           const std::vector<mxArray*>& valid, const Mistake& mistake) {
    sh::ArrayPool pool;
    std::vector<const mxArray*> prhs(valid.begin(), valid.end());
    for (const Edit& edit : mistake.edits) {
        const std::vector<double> values = sh::values_of(valid[edit.position]);
        prhs[edit.position] = pool.array(edit.dimensions, values);
    }
    const std::string context =
        plugin + ":" + mistake.reason + " at argument " + std::to_string(mistake.named);
    sh::clear_console();
    const std::size_t live = sh::live_arrays();
    mxArray* plhs[1] = {nullptr};
    try {
        mex_function(1, plhs, static_cast<int>(prhs.size()), prhs.data());
        ADD_FAILURE() << context << ": accepted";
        mxDestroyArray(plhs[0]);
        return;
    } catch (const sh::HostError& error) {
        EXPECT_EQ(error.identifier, plugin + ":" + mistake.reason) << error.what();
        const std::string message = error.what();
        EXPECT_NE(message.find("argument " + std::to_string(mistake.named) + " ("),
                  std::string::npos)
            << context << ": " << message;
        for (const std::string& text : mistake.says) {
            EXPECT_NE(message.find(text), std::string::npos)
                << context << ": \"" << message << "\" lacks \"" << text << "\"";
        }
    }
    EXPECT_EQ(plhs[0], nullptr) << context;
    EXPECT_EQ(sh::live_arrays(), live) << context;
    EXPECT_EQ(sh::console_text(), "") << context;
}

// Every shape mistake is refused; the valid call itself is accepted.
inline void expect_shape_mistakes_refused(sh::MexFunction mex_function, const std::string& plugin,
                                          const std::vector<mxArray*>& valid,
                                          const Positions& positions) {
    sh::ArrayPool pool;
    ASSERT_NE(sh::call(mex_function, pool, valid), nullptr);
    for (const Mistake& mistake : shape_mistakes(positions)) {
        expect_refused(mex_function, plugin, valid, mistake);
    }
}

// Asking for one output more than max_outputs is refused before any work:
// nothing is printed (valid asks for progress lines) and nothing is made.
inline void expect_too_many_outputs_refused(sh::MexFunction mex_function, const std::string& plugin,
                                            const std::vector<mxArray*>& valid, int max_outputs) {
    std::vector<const mxArray*> prhs(valid.begin(), valid.end());
    std::vector<mxArray*> plhs(static_cast<std::size_t>(max_outputs) + 1, nullptr);
    sh::clear_console();
    const std::size_t live = sh::live_arrays();
    try {
        mex_function(max_outputs + 1, plhs.data(), static_cast<int>(prhs.size()), prhs.data());
        ADD_FAILURE() << plugin << ": " << max_outputs + 1 << " outputs accepted";
    } catch (const sh::HostError& error) {
        EXPECT_EQ(error.identifier, plugin + ":tooManyOutputs");
        EXPECT_EQ(std::string(error.what()), plugin + ": " + std::to_string(max_outputs + 1) +
                                                 " outputs asked for; it returns at most " +
                                                 std::to_string(max_outputs));
    }
    for (mxArray* output : plhs) {
        EXPECT_EQ(output, nullptr);
        mxDestroyArray(output);
    }
    EXPECT_EQ(sh::live_arrays(), live);
    EXPECT_EQ(sh::console_text(), "");
}

// The tensors at the given positions read alike as S x N x S and as
// S x N*S (reshape(T, S, []), the S x S Gram matrix when N = 1): the same
// output bits and the same printed text.
inline void expect_tensor_shapes_read_alike(sh::MexFunction mex_function,
                                            const std::vector<mxArray*>& valid,
                                            const std::vector<std::size_t>& tensors, std::size_t S,
                                            std::size_t N) {
    std::vector<std::vector<double>> results;
    std::vector<std::string> texts;
    for (const std::vector<std::size_t>& dimensions :
         {std::vector<std::size_t>{S, N * S}, std::vector<std::size_t>{S, N, S}}) {
        sh::ArrayPool pool;
        std::vector<mxArray*> inputs = valid;
        for (const std::size_t t : tensors) {
            inputs[t] = pool.array(dimensions, sh::values_of(valid[t]));
        }
        sh::clear_console();
        const mxArray* result = sh::call(mex_function, pool, inputs);
        ASSERT_NE(result, nullptr);
        results.push_back(sh::values_of(result));
        texts.push_back(sh::console_text());
    }
    EXPECT_EQ(bit_equality::bits_of(results[0]), bit_equality::bits_of(results[1])) << "N = " << N;
    EXPECT_EQ(texts[0], texts[1]) << "N = " << N;
}

}  // namespace input_shape_checks
