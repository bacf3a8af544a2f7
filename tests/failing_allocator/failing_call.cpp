// failing_call, a MEX helper for the allocation-failure tests, run in an
// octave-cli with the failing allocator preloaded (failing_allocator.cpp):
//
//   [...] = failing_call(k, mex_file, inputs...)  calls mex_file's mexFunction
//       with the inputs, the k-th allocation from its start failing (none
//       when k is 0), and returns its outputs (its error, when it raises one);
//   fired = failing_call('fired')  whether that allocation was reached;
//   bytes = failing_call('kept')   the bytes that the plug-in's own code
//       allocated during the call and has not freed;
//   bytes = failing_call('live')   the bytes the C allocator has in use.
//
// The plug-in runs inside this helper's call, on the host's own mx and mex
// routines, so that only the allocations of the plug-in's call are counted.
#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstring>

#include "mex.h"

extern "C" {
void smo_fail_allocation(long k, std::uintptr_t begin, std::uintptr_t end);
bool smo_allocations_succeed();
long long smo_live_bytes();
long long smo_watched_bytes();
}

namespace {

using MexFunction = void (*)(int, mxArray*[], int, const mxArray*[]);

bool last_fired = false;
long long kept_before = 0;

// The address range of the loaded object whose base is `base`.
struct Range {
    std::uintptr_t base;
    std::uintptr_t begin;
    std::uintptr_t end;
};

int find_range(dl_phdr_info* info, std::size_t, void* data) {
    auto* range = static_cast<Range*>(data);
    if (info->dlpi_addr != range->base) {
        return 0;
    }
    for (int h = 0; h < info->dlpi_phnum; ++h) {
        const ElfW(Phdr)& header = info->dlpi_phdr[h];
        if (header.p_type == PT_LOAD) {
            const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
            const std::uintptr_t end = begin + header.p_memsz;
            if (range->begin == 0 || begin < range->begin) {
                range->begin = begin;
            }
            if (end > range->end) {
                range->end = end;
            }
        }
    }
    return 1;
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs == 1 && mxIsChar(prhs[0])) {
        char mode[8] = {};
        mxGetString(prhs[0], mode, sizeof mode);
        if (std::strcmp(mode, "fired") == 0) {
            plhs[0] = mxCreateLogicalScalar(last_fired);
        } else if (std::strcmp(mode, "kept") == 0) {
            plhs[0] = mxCreateDoubleScalar(static_cast<double>(smo_watched_bytes() - kept_before));
        } else if (std::strcmp(mode, "live") == 0) {
            plhs[0] = mxCreateDoubleScalar(static_cast<double>(smo_live_bytes()));
        } else {
            mexErrMsgIdAndTxt("failing_call:badMode", "unknown mode");
        }
        return;
    }
    if (nrhs < 2 || !mxIsChar(prhs[1])) {
        mexErrMsgIdAndTxt("failing_call:badCall", "failing_call(k, mex_file, inputs...)");
    }
    const long k = static_cast<long>(mxGetScalar(prhs[0]));
    char path[4096] = {};
    mxGetString(prhs[1], path, sizeof path);
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        mexErrMsgIdAndTxt("failing_call:noPlugin", "cannot load %s", path);
    }
    const auto plugin = reinterpret_cast<MexFunction>(dlsym(library, "mexFunction"));
    Dl_info where{};
    if (plugin == nullptr || dladdr(reinterpret_cast<void*>(plugin), &where) == 0) {
        mexErrMsgIdAndTxt("failing_call:noPlugin", "%s has no mexFunction", path);
    }
    Range range{reinterpret_cast<std::uintptr_t>(where.dli_fbase), 0, 0};
    dl_iterate_phdr(find_range, &range);

    last_fired = false;
    kept_before = smo_watched_bytes();
    smo_fail_allocation(k, range.begin, range.end);
    try {
        plugin(nlhs, plhs, nrhs - 2, prhs + 2);
    } catch (...) {
        last_fired = smo_allocations_succeed();
        throw;
    }
    last_fired = smo_allocations_succeed();
}
