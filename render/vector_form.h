// Which of the processor's vector units the vertex pass, the face tests and
// the filler's span loop use. The widest the machine has is chosen at the
// first use; every form gives the same bytes, and the tests hold each to the
// one-at-a-time form and to the oracle renderer.
#pragma once

// Where the x86 vector units can be asked for: the wide forms are compiled
// only there.
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#define MODE13_X86_VECTORS 1
#endif

// WebAssembly's 128-bit vectors, when the module is built with them
// (-msimd128); an engine that lacks them refuses the whole module.
#ifdef __wasm_simd128__
#define MODE13_WASM_VECTORS 1
#endif

// A function of the AVX2 form: compiled for AVX2 by its attribute alone,
// so that nothing else in its file (the inline functions of the headers it
// includes) is, and a machine without AVX2 never meets those instructions
// outside the form. The same words declare the function to the files that
// call it.
#ifdef MODE13_X86_VECTORS
#define MODE13_AVX2_FORM __attribute__((target("avx2")))
#else
#define MODE13_AVX2_FORM
#endif

namespace mode13 {

// Whether this build holds the x86 forms (sse2, avx2) and WebAssembly's
// simd128 form. A call into a form's file stands under `if constexpr` on
// these, so that a build without the form needs none of its code.
#ifdef MODE13_X86_VECTORS
inline constexpr bool x86_forms_built = true;
#else
inline constexpr bool x86_forms_built = false;
#endif
#ifdef MODE13_WASM_VECTORS
inline constexpr bool simd128_form_built = true;
#else
inline constexpr bool simd128_form_built = false;
#endif

enum class VectorForm { scalar, sse2, avx2, simd128 };

// The form in force.
VectorForm vector_form();
const char* vector_form_name(VectorForm form);
// Whether this machine (and this build) can run form.
bool vector_form_available(VectorForm form);
// Narrows the renderer to form, for the tests and the benchmarks; a form
// the machine cannot run is refused (false) and the current one kept.
bool choose_vector_form(VectorForm form);

}  // namespace mode13
