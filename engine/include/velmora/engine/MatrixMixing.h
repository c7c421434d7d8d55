// Aims: the mixing matrix type of routes, ASIO output placement and recordings, and the small
// routines on it. Row r is mixer (destination) channel r, column c is source channel c; the
// audio library takes it flattened row after row.
#pragma once

#include <vector>

namespace velmora {

using TBASSMixingMatrix = std::vector<std::vector<float>>;

// Resizes the matrix to `rows` rows of `columns` values each, every value 0.0.
void CreateMixingMatrix(TBASSMixingMatrix &matrix, int columns, int rows);

// True when both have the same number of rows and, unless both are empty, first rows of the
// same length.
bool SameMixingMatrixSize(const TBASSMixingMatrix &a, const TBASSMixingMatrix &b);

// The destination takes the size (row count, first-row length) and the values of the source.
void CopyMixingMatrix(const TBASSMixingMatrix &source, TBASSMixingMatrix &destination);

// Rows x (length of row 0) floats, row after row; values missing in a short row read 0.0.
std::vector<float> FlattenMixingMatrix(const TBASSMixingMatrix &matrix);

} // namespace velmora
