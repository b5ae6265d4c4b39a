#pragma once
// formletter's code calls the shared selection pieces (selection/: the criteria, the
// record filter, user fields, names, text cleaning, date and number entry) by their
// short names, as it did when they were its own.

namespace brightpost::selection {}

namespace brightpost::formletter {
using namespace ::brightpost::selection;  // NOLINT(google-build-using-namespace)
}  // namespace brightpost::formletter
