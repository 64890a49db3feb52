#include <gtest/gtest.h>
#include "processor/modZ80.h"
TEST(Smoke, FlatMemory) { zelvo::ResetProcessorModule(); zelvo::MapFlatTestMemory(); zelvo::WriteByte(0, 1); EXPECT_EQ(zelvo::ReadByte(0), 1); }
