/*
 * Checks with a table of texts how addon::findTimeoutSetting picks a timeout setting: letter case
 * is ignored, and a setting is found when its whole name stands at the start of the text. Each
 * Case runs as its own parameterized test, whose body looks the text up once and then expects
 * either a null result or an entry carrying the right setting.
 */
#include "client/timeout_setting.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

using orvane::TimeoutSetting;

struct Case {
  std::string text;
  std::optional<TimeoutSetting> expected;
};

// Names the case by its text; gtest's fallback would dump the padding bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class TimeoutSettingTest : public ::testing::TestWithParam<Case> {};

TEST_P(TimeoutSettingTest, SelectsTheFirstSettingWhoseNameBeginsTheText) {
  const Case& c = GetParam();
  const addon::TimeoutSettingName* found = addon::findTimeoutSetting(c.text);
  if (!c.expected) {
    EXPECT_EQ(found, nullptr) << c.text;
    return;
  }
  ASSERT_NE(found, nullptr) << c.text;
  EXPECT_EQ(found->setting, *c.expected) << c.text;
}

// Extra characters after a name are accepted, a shortened or shifted name is not: "idle2" finds
// Idle, while "idl" and " idle" find nothing. The NUL case gives its length, 5, or the text would
// end at "id".
INSTANTIATE_TEST_SUITE_P(
    Names, TimeoutSettingTest,
    ::testing::Values(Case{"idle", TimeoutSetting::Idle}, Case{"Idle", TimeoutSetting::Idle},
                      Case{"IDLE", TimeoutSetting::Idle}, Case{"idle2", TimeoutSetting::Idle},
                      Case{"ping", TimeoutSetting::Ping}, Case{"PiNgS", TimeoutSetting::Ping},
                      Case{"reconnect", TimeoutSetting::Reconnect}, Case{"reconnect-now", TimeoutSetting::Reconnect},
                      Case{"ZmqHWMSnd", TimeoutSetting::ZmqHWMSnd}, Case{"zmqhwmsnd", TimeoutSetting::ZmqHWMSnd},
                      Case{"ZmqHWMRcv", TimeoutSetting::ZmqHWMRcv}, Case{"ZMQHWMRCV1", TimeoutSetting::ZmqHWMRcv},
                      Case{"", std::nullopt}, Case{"pin", std::nullopt}, Case{"idl", std::nullopt},
                      Case{" idle", std::nullopt}, Case{"reconnec", std::nullopt}, Case{"ZmqHWM", std::nullopt},
                      Case{"ZmqHWMSn", std::nullopt}, Case{std::string("id\0le", 5), std::nullopt},
                      Case{"\xc3\xaf"
                           "dle",
                           std::nullopt}));

}  // namespace
