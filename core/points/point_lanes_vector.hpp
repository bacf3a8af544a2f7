// The elements of many places at once, one place per vector lane, written
// once over the vector operations of a packet struct P (point_packets.hpp).
// Every lane runs the scalar statement's operations in its order: the sums
// over the features in ascending f from +0.0, and the element from its sum as
// element_from_sum (point_kernel_elements.hpp) forms it, the exponential as
// portable_exp computes it, each of its branches evaluated in every lane and
// the lane's own branch chosen at the end, so every lane has the scalar bits.
//
// A function compiled for an instruction set may inline only functions
// compiled for it, so this file is read once per instruction set, with
// SMO_POINT_NAMESPACE (the variant's namespace, which holds its Packets) and
// SMO_POINT_TARGET (its function attribute) defined; point_lanes.hpp does
// that. It therefore has no include guard.
#if !defined(SMO_POINT_NAMESPACE) || !defined(SMO_POINT_TARGET)
#error "point_lanes_vector.hpp is read through point_lanes.hpp"
#endif

#define SMO_POINT_INLINE __attribute__((always_inline)) inline

namespace smo::detail::SMO_POINT_NAMESPACE {

// portable_exp in every lane.
template <class P>
SMO_POINT_TARGET SMO_POINT_INLINE typename P::D exp_lanes(typename P::D x) {
    using D = typename P::D;
    using M = typename P::M;
    using portable_exp_detail::from_bits;
    const D ln2_hi = P::set1(from_bits(0x3fe62e42fee00000ULL));
    const D ln2_lo = P::set1(from_bits(0x3dea39ef35793c76ULL));
    const D inv_ln2 = P::set1(from_bits(0x3ff71547652b82feULL));
    const D P1 = P::set1(from_bits(0x3fc555555555553eULL));
    const D P2 = P::set1(from_bits(0xbf66c16c16bebd93ULL));
    const D P3 = P::set1(from_bits(0x3f11566aaf25de2cULL));
    const D P4 = P::set1(from_bits(0xbebbbd41c5d26bf1ULL));
    const D P5 = P::set1(from_bits(0x3e66376972bea4d0ULL));
    const D over_threshold = P::set1(from_bits(0x40862e42fefa39efULL));
    const D under_threshold = P::set1(from_bits(0xc0874910d52d3051ULL));
    const D half_ln2 = P::set1(from_bits(0x3fd62e42fefa39efULL));
    const D three_halves_ln2 = P::set1(from_bits(0x3ff0a2b23f3bab73ULL));
    const D tiny = P::set1(from_bits(0x3e30000000000000ULL));
    const D zero = P::set1(0.0);
    const D one = P::set1(1.0);
    const D two = P::set1(2.0);
    const D half = P::set1(0.5);

    const M negative = P::lt(x, zero);
    const D magnitude = P::magnitude(x);
    // Reduced where |x| > ln2/2: k = +-1 below 1.5*ln2, else the nearest
    // whole number to x/ln2; hi = x - k*ln2_hi is x -+ ln2_hi for k = +-1,
    // and lo = k*ln2_lo is +-ln2_lo, exactly as the scalar branches have them.
    const M reduced = P::gt(magnitude, half_ln2);
    const D scaled = P::mul(inv_ln2, x);
    const D rounded = P::truncate(P::select(negative, P::sub(scaled, half), P::add(scaled, half)));
    const D k = P::select(P::lt(magnitude, three_halves_ln2),
                          P::select(negative, P::set1(-1.0), one), rounded);
    const D hi = P::sub(x, P::mul(k, ln2_hi));
    const D lo = P::mul(k, ln2_lo);
    const D r = P::select(reduced, P::sub(hi, lo), x);

    const D t = P::mul(r, r);
    const D c = P::sub(
        r,
        P::mul(
            t,
            P::add(
                P1,
                P::mul(t,
                       P::add(P2, P::mul(t, P::add(P3, P::mul(t, P::add(P4, P::mul(t, P5))))))))));
    const D rc = P::mul(r, c);
    // (r*c)/(c - 2) is -((r*c)/(2 - c)) to the bit: c - 2 is -(2 - c), and a
    // quotient changes only its sign with its divisor's.
    const D quotient = P::div(rc, P::sub(two, c));
    // k == 0 (|x| <= ln2/2).
    const D unreduced = P::sub(one, P::sub(P::negate(quotient), r));
    const D y = P::sub(one, P::sub(P::sub(lo, quotient), hi));
    // y * 2^k: one multiplication for -1021 <= k <= 1023, (y*2)*2^1023 for
    // k = 1024, (y*2^(k+1000))*2^-1000 below; each exponent clamped into the
    // normal range for the lanes that take another branch.
    const D normal_k = P::max(P::min(k, P::set1(1023.0)), P::set1(-1021.0));
    const D normal = P::mul(y, P::power_of_two(normal_k));
    const D top = P::mul(P::mul(y, two), P::set1(from_bits(0x7fe0000000000000ULL)));
    const D low_k = P::max(P::min(P::add(k, P::set1(1000.0)), P::set1(1023.0)), P::set1(-1022.0));
    const D low =
        P::mul(P::mul(y, P::power_of_two(low_k)), P::set1(from_bits(0x0170000000000000ULL)));
    const D scaled_y = P::select(P::ge(k, P::set1(-1021.0)),
                                 P::select(P::eq(k, P::set1(1024.0)), top, normal), low);

    D result = P::select(reduced, scaled_y, unreduced);
    result = P::select(P::lt(magnitude, tiny), P::add(one, x), result);
    result = P::select(P::lt(x, under_threshold), zero, result);
    result = P::select(P::gt(x, over_threshold), P::set1(__builtin_inf()), result);
    return P::select(P::is_nan(x), P::add(x, x), result);
}

// whole_power in every lane: the same multiplications in the same order.
template <class P>
SMO_POINT_TARGET SMO_POINT_INLINE typename P::D whole_power_lanes(typename P::D base,
                                                                  std::int32_t exponent) {
    typename P::D power = P::set1(0.0);
    bool started = false;
    typename P::D square = base;
    std::uint32_t bits = static_cast<std::uint32_t>(exponent);
    while (true) {
        if ((bits & 1U) != 0) {
            power = started ? P::mul(power, square) : square;
            started = true;
        }
        bits >>= 1;
        if (bits == 0) {
            break;
        }
        square = P::mul(square, square);
    }
    return power;
}

// element_from_sum in every lane, from the squared distances and the inner
// products.
template <class P>
SMO_POINT_TARGET SMO_POINT_INLINE typename P::D element_lanes(const BaseKernel& kernel,
                                                              typename P::D squared_distance,
                                                              typename P::D inner_product) {
    switch (kernel.kind) {
        case BaseKernelKind::rbf:
            return exp_lanes<P>(P::mul(P::set1(-kernel.gamma), squared_distance));
        case BaseKernelKind::linear: return inner_product;
        case BaseKernelKind::poly:
            return whole_power_lanes<P>(
                P::add(P::mul(P::set1(kernel.a), inner_product), P::set1(kernel.c)), kernel.degree);
    }
    return P::set1(0.0);
}

// Features f .. f + count - 1 of every lane's two points (row and column)
// added to the sums in ascending order: each lane's point loaded (a vector
// of consecutive features), then transposed so that x[j] holds feature f + j
// of every lane's point. Whole: count is the vector's width.
template <class P, bool Distance, bool Product, bool Whole>
SMO_POINT_TARGET SMO_POINT_INLINE void feature_block(const double* const* row,
                                                     const double* const* column, std::int32_t f,
                                                     std::int32_t count, typename P::D& distance,
                                                     typename P::D& product) {
    using D = typename P::D;
    constexpr std::int32_t kLanes = P::kLanes;
    D x[kLanes];
    D y[kLanes];
    for (std::int32_t l = 0; l < kLanes; ++l) {
        x[l] = Whole ? P::load(row[l] + f) : P::load_first(row[l] + f, count);
        y[l] = Whole ? P::load(column[l] + f) : P::load_first(column[l] + f, count);
    }
    P::transpose(x);
    P::transpose(y);
    for (std::int32_t j = 0; j < (Whole ? kLanes : count); ++j) {
        if (Distance) {
            const D difference = P::sub(x[j], y[j]);
            distance = P::add(distance, P::mul(difference, difference));
        }
        if (Product) {
            product = P::add(product, P::mul(x[j], y[j]));
        }
    }
}

// The places [0, count - count % lanes) a vector at a time, with the sums
// the kernels need; the rest as the plain evaluation does them.
template <class P, bool Distance, bool Product>
SMO_POINT_TARGET inline void point_elements_sums(const PointPlaces& places) {
    using D = typename P::D;
    constexpr std::int32_t kLanes = P::kLanes;
    const PointRows& points = *places.points;
    const std::int32_t features = points.features;
    std::int32_t e = 0;
    for (; e + kLanes <= places.count; e += kLanes) {
        const double* row[kLanes];
        const double* column[kLanes];
        for (std::int32_t l = 0; l < kLanes; ++l) {
            row[l] = points.values + places.row[e + l] * features;
            column[l] = points.values + places.column[e + l] * features;
        }
        D distance = P::set1(0.0);
        D product = P::set1(0.0);
        // kLanes features at a time, the last block possibly shorter.
        std::int32_t f = 0;
        for (; f + kLanes <= features; f += kLanes) {
            feature_block<P, Distance, Product, true>(row, column, f, kLanes, distance, product);
        }
        if (f < features) {
            feature_block<P, Distance, Product, false>(row, column, f, features - f, distance,
                                                       product);
        }
        for (std::int32_t k = 0; k < places.num_kernels; ++k) {
            P::store(places.values + std::int64_t{places.stride} * k + e,
                     element_lanes<P>(places.kernels[k], distance, product));
        }
    }
    point_elements_plain(places, e);
}

template <class P>
SMO_POINT_TARGET inline void point_elements(const PointPlaces& places) {
    const NeededSums needed = needed_sums(places);
    if (needed.distance && needed.product) {
        point_elements_sums<P, true, true>(places);
    } else if (needed.distance) {
        point_elements_sums<P, true, false>(places);
    } else {
        point_elements_sums<P, false, true>(places);
    }
}

inline void point_elements_variant(const PointPlaces& places) { point_elements<Packets>(places); }

}  // namespace smo::detail::SMO_POINT_NAMESPACE

#undef SMO_POINT_INLINE
#undef SMO_POINT_NAMESPACE
#undef SMO_POINT_TARGET
