/*
 * Holds the one process-wide vector form that vector_form() reports: picked by probing the machine
 * at the first use, and replaced later only by a form that passes the same availability test.
 */
#include "render/vector_form.h"

#include <initializer_list>

namespace mode13 {

namespace {

VectorForm widest_available() {
    // The first hit wins, so wider forms stand first: an x86 machine without AVX2 falls through to
    // sse2.
    for (VectorForm form : {VectorForm::simd128, VectorForm::avx2, VectorForm::sse2}) {
        if (vector_form_available(form)) {
            return form;
        }
    }
    return VectorForm::scalar;
}

VectorForm& form_in_force() {
    static VectorForm form = widest_available();
    return form;
}

}  // namespace

VectorForm vector_form() { return form_in_force(); }

const char* vector_form_name(VectorForm form) {
    switch (form) {
        case VectorForm::simd128: return "simd128";
        case VectorForm::avx2: return "avx2";
        case VectorForm::sse2: return "sse2";
        case VectorForm::scalar: break;
    }
    return "scalar";
}

bool vector_form_available(VectorForm form) {
    switch (form) {
        case VectorForm::scalar: return true;
#ifdef MODE13_X86_VECTORS
        case VectorForm::sse2: return true;
        // The compiler's check also asks the operating system whether it
        // keeps the 256-bit registers across thread switches.
        case VectorForm::avx2: return __builtin_cpu_supports("avx2") != 0;
#endif
#ifdef MODE13_WASM_VECTORS
        case VectorForm::simd128: return true;
#endif
        // Forms whose case this build leaves out land here, such as simd128 on x86.
        default: return false;
    }
    return false;
}

bool choose_vector_form(VectorForm form) {
    if (!vector_form_available(form)) {
        return false;
    }
    // An unsynchronised write through the reference: no other thread may be reading the form
    // meanwhile.
    form_in_force() = form;
    return true;
}

}  // namespace mode13
