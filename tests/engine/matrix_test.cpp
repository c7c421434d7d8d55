// Aims: the mixing-matrix routines and the usage record's active-channel counts, which need no
// audio layer.
#include <gtest/gtest.h>

#include "velmora/engine/Engine.h"

using namespace velmora;

// The matrix goes in holding a stale 1x1 value of 5, so a call that only resized would be caught.
// The arguments are inputs, then outputs: (2, 6) gives six rows, one per output, of two columns
// each.
TEST(MixingMatrix, CreateSizesAndZeroes) {
  TBASSMixingMatrix m = {{5.0f}};
  CreateMixingMatrix(m, 2, 6);
  ASSERT_EQ(m.size(), 6u);
  for (const auto &row : m) {
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[0], 0.0f);
    EXPECT_EQ(row[1], 0.0f);
  }
}

TEST(MixingMatrix, SameSize) {
  TBASSMixingMatrix empty, twoByTwo, sixByTwo, twoByOne;
  CreateMixingMatrix(twoByTwo, 2, 2);
  CreateMixingMatrix(sixByTwo, 2, 6);
  CreateMixingMatrix(twoByOne, 1, 2);
  EXPECT_TRUE(SameMixingMatrixSize(empty, empty));
  EXPECT_TRUE(SameMixingMatrixSize(twoByTwo, twoByTwo));
  // These two differ only in rows, while the next pair has two rows each and differs only in
  // columns, so both dimensions must be compared.
  EXPECT_FALSE(SameMixingMatrixSize(twoByTwo, sixByTwo));
  EXPECT_FALSE(SameMixingMatrixSize(twoByTwo, twoByOne));
  EXPECT_FALSE(SameMixingMatrixSize(empty, twoByTwo));
}

TEST(MixingMatrix, CopyTakesSizeAndValuesAndEmptyGivesEmpty) {
  const TBASSMixingMatrix source = {{0.0f, 1.0f}, {1.0f, 0.0f}, {0.5f, 0.5f}};
  TBASSMixingMatrix destination = {{9.0f}};
  CopyMixingMatrix(source, destination);
  EXPECT_EQ(destination, source);
  CopyMixingMatrix(TBASSMixingMatrix{}, destination);
  EXPECT_TRUE(destination.empty());
}

TEST(MixingMatrix, FlattensRowAfterRow) {
  const TBASSMixingMatrix m = {{1.0f, 2.0f}, {3.0f, 4.0f}, {5.0f, 6.0f}};
  // With two columns, the value at row r and column c lands at r * 2 + c, so the 5 that opens row
  // 2 has index 4.
  EXPECT_EQ(FlattenMixingMatrix(m), (std::vector<float>{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(FlattenMixingMatrix({}).empty());
}

TEST(ASIODeviceUsage, ActiveCountsCountRoutedInputsAndOpenOutputs) {
  TASIODeviceUsage usage;
  TInputAudioDeviceStreamASIO pairA, pairB;
  TInputAudioDeviceStreamASIOChannel monoA, monoB, monoC;
  for (TInputAudioDeviceStream *s : std::initializer_list<TInputAudioDeviceStream *>{&pairA, &monoA, &monoB, &pairB, &monoC})
    usage.InputDevices.push_back(s);
  // An empty record is enough to make an input count as routed. pairB and monoA stay in the list
  // without one and must not add to either count.
  pairA.OutputChannels.emplace_back();
  monoB.OutputChannels.emplace_back();
  monoC.OutputChannels.emplace_back();
  EXPECT_EQ(usage.GetActiveInputChannelCount(), 2);
  EXPECT_EQ(usage.GetActiveInputChannelCountMono(), 2);
  // Closed outputs count nothing.
  TOutputAudioDeviceStreamASIO outPair;
  TOutputAudioDeviceStreamASIOChannel outMono;
  usage.OutputDevices = {&outPair, &outMono};
  EXPECT_EQ(usage.GetActiveOutputChannelCount(), 0);
  EXPECT_EQ(usage.GetActiveOutputChannelCountMono(), 0);
}
