// Aims: the routines on mixing matrices.
#include "velmora/engine/MatrixMixing.h"

#include <algorithm>

namespace velmora {

// Builds, compares, copies and flattens mixing matrices kept as a vector of rows, with the first
// row setting the column count for the whole matrix. Negative dimensions count as zero.
void CreateMixingMatrix(TBASSMixingMatrix &matrix, int columns, int rows) {
  matrix.assign(static_cast<size_t>(std::max(rows, 0)), std::vector<float>(static_cast<size_t>(std::max(columns, 0)), 0.0f));
}

bool SameMixingMatrixSize(const TBASSMixingMatrix &a, const TBASSMixingMatrix &b) {
  if (a.size() != b.size())
    return false;
  if (a.empty())
    return true;
  return a.front().size() == b.front().size();
}

void CopyMixingMatrix(const TBASSMixingMatrix &source, TBASSMixingMatrix &destination) {
  if (source.empty()) {
    destination.clear();
    return;
  }
  const size_t columns = source.front().size();
  // Starting from zeros keeps the copy rectangular: a row shorter than the first is padded, a
  // longer one is cut.
  destination.assign(source.size(), std::vector<float>(columns, 0.0f));
  for (size_t r = 0; r < source.size(); ++r)
    for (size_t c = 0; c < columns && c < source[r].size(); ++c)
      destination[r][c] = source[r][c];
}

std::vector<float> FlattenMixingMatrix(const TBASSMixingMatrix &matrix) {
  if (matrix.empty())
    return {};
  const size_t columns = matrix.front().size();
  std::vector<float> flat(matrix.size() * columns, 0.0f);
  // Rows follow one another: with 3 columns, row 1, column 2 goes to index 1 * 3 + 2 = 5.
  for (size_t r = 0; r < matrix.size(); ++r)
    for (size_t c = 0; c < columns && c < matrix[r].size(); ++c)
      flat[r * columns + c] = matrix[r][c];
  return flat;
}

} // namespace velmora
