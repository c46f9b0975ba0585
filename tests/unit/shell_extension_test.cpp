#include "shell_extension.h"

#include <gtest/gtest.h>

namespace tavu {
namespace {

// GNOME Shell's record of an extension, as GetExtensionInfo and ExtensionStateChanged carry it.
TEST(ExtensionStatus, TheShellsRecordTellsTheStatus) {
    const struct {
        const char* record; // GVariant text; "" for no record at all
        ExtensionStatus expected;
    } cases[] = {
        {"@a{sv} {}", ExtensionStatus::NotInstalled}, // the shell does not know it
        {"{'state': <99.0>}", ExtensionStatus::NotInstalled},
        {"{'state': <1.0>, 'enabled': <true>}", ExtensionStatus::On},
        {"{'state': <2.0>}", ExtensionStatus::Off},
        {"{'state': <6.0>}", ExtensionStatus::Off}, // read, never turned on
        {"{'state': <3.0>, 'error': <'TypeError'>}", ExtensionStatus::Failed},
        {"{'state': <4.0>}", ExtensionStatus::OutOfDate},
        {"{'state': <'1'>}", ExtensionStatus::NotInstalled}, // not the shell's kind of record
        {"('tavu-widgets@tavu.app',)", ExtensionStatus::NotInstalled},
        {"", ExtensionStatus::NotInstalled},
    };
    for (const auto& [record, expected] : cases) {
        const VariantPtr info(*record ? g_variant_ref_sink(g_variant_parse(nullptr, record, nullptr,
                                                                           nullptr, nullptr))
                                      : nullptr);
        ASSERT_TRUE(info || !*record) << record;
        EXPECT_EQ(extensionStatus(info.get()), expected) << record;
    }
}

} // namespace
} // namespace tavu
