// Which of the processor's vector units the vertex and face passes use. The
// widest the machine has is chosen at the first use; every form gives the
// same bytes, and the tests hold them against one another.
#pragma once

namespace mode13 {

enum class VectorForm { scalar, sse2, avx2 };

// The form in force.
VectorForm vector_form();
const char* vector_form_name(VectorForm form);
// Whether this machine (and this build) can run form.
bool vector_form_available(VectorForm form);
// Narrows the passes to form, for the tests and the benchmarks; a form the
// machine cannot run is refused (false) and the current one kept.
bool choose_vector_form(VectorForm form);

}  // namespace mode13
