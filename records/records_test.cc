#include "records/records.h"

#include <gtest/gtest.h>

namespace brightpost::records {
namespace {

TEST(RecordsTest, Placeholder) { SUCCEED(); }

}  // namespace
}  // namespace brightpost::records
