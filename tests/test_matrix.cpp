#include <gtest/gtest.h>

#include "math/angle.h"
#include "math/matrix.h"
#include "tests/sine_fixture.h"

namespace mode13 {
namespace {

class MatrixOps : public test::SineTableFixture {
protected:
    const float c = -8.742278e-8f;  // the table's cosine of a quarter turn
};

// Exact float equality, element by element (a zero may carry either sign:
// c * 0 with a negative c is -0).
void expect_matrix(const Matrix& got, const std::array<float, 12>& want) {
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(got.m[i], want[i]) << "m" << i;
    }
}

// Where the matrix takes a point.
std::array<float, 3> apply(const Matrix& mat, float x, float y, float z) {
    const float* m = mat.m;
    return {static_cast<float>(double(m[0]) * x + double(m[1]) * y + double(m[2]) * z + m[9]),
            static_cast<float>(double(m[3]) * x + double(m[4]) * y + double(m[5]) * z + m[10]),
            static_cast<float>(double(m[6]) * x + double(m[7]) * y + double(m[8]) * z + m[11])};
}

TEST_F(MatrixOps, QuarterTurnsAboutEachAxis) {
    Matrix mat;
    matrix_identity(mat);
    matrix_rotate_x(mat, 512);
    expect_matrix(mat, {1, 0, 0, 0, c, -1, 0, 1, c, 0, 0, 0});
    EXPECT_EQ(apply(mat, 0, 1, 0), (std::array<float, 3>{0, c, 1}));  // +y toward +z

    matrix_identity(mat);
    matrix_rotate_y(mat, 512);
    EXPECT_EQ(apply(mat, 1, 0, 0), (std::array<float, 3>{c, 0, 1}));   // +x toward +z
    EXPECT_EQ(apply(mat, 0, 0, 1), (std::array<float, 3>{-1, 0, c}));  // +z toward -x

    matrix_identity(mat);
    matrix_rotate_z(mat, 512);
    EXPECT_EQ(apply(mat, 1, 0, 0), (std::array<float, 3>{c, 1, 0}));   // +x toward +y
}

TEST_F(MatrixOps, RotationActsAfterTheTranslationAlreadyHeld) {
    Matrix mat;
    matrix_identity(mat);
    matrix_translate(mat, 10, 0, 5);
    matrix_rotate_z(mat, 512);
    const float ten_c = static_cast<float>(10.0 * c);
    expect_matrix(mat, {c, -1, 0, 1, c, 0, 0, 0, 1, ten_c, 10, 5});
}

TEST_F(MatrixOps, IdentityAndZeroTurnChangeNothing) {
    Matrix a;
    matrix_identity(a);
    matrix_rotate_z(a, 100);
    matrix_rotate_x(a, -300);
    matrix_rotate_y(a, 777);
    matrix_translate(a, 1.5f, -20.25f, 1e6f);
    const std::array<float, 12> want = std::to_array(a.m);

    Matrix identity, out;
    matrix_identity(identity);
    matrix_concatenate(a, identity, out);
    expect_matrix(out, want);
    matrix_concatenate(identity, a, out);
    expect_matrix(out, want);

    matrix_rotate_x(a, 0);
    matrix_rotate_y(a, 2048);  // a full turn reads entry 0 as well
    matrix_rotate_z(a, 0);
    expect_matrix(a, want);
}

TEST_F(MatrixOps, ConcatenationAppliesInnerFirst) {
    Matrix inner, outer, out;
    matrix_identity(inner);
    matrix_translate(inner, 10, 0, 0);
    matrix_identity(outer);
    matrix_rotate_z(outer, 512);
    matrix_concatenate(inner, outer, out);
    // Moved along x first, then turned: x goes over to +y.
    EXPECT_EQ(apply(out, 0, 0, 0), (std::array<float, 3>{static_cast<float>(10.0 * c), 10, 0}));
    matrix_concatenate(outer, inner, out);
    EXPECT_EQ(apply(out, 0, 0, 0), (std::array<float, 3>{10, 0, 0}));
}

TEST_F(MatrixOps, SumsRunLeftToRightInDouble) {
    // 1e8 + 1 - 1e8 is 1 in double but 0 in float: each element is summed in
    // double and rounded once.
    Matrix inner{}, outer{};
    inner.m[0] = 1e8f;
    inner.m[3] = 1.0f;
    inner.m[6] = -1e8f;
    outer.m[0] = outer.m[1] = outer.m[2] = 1.0f;
    Matrix out;
    matrix_concatenate(inner, outer, out);
    EXPECT_EQ(out.m[0], 1.0f);
}

}  // namespace
}  // namespace mode13
