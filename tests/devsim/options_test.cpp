/*
 * Checks devsim::ParseCommandLine, which takes the argument words and an error string and returns
 * a result that tests false when it refuses them. A result that is taken holds the ports to play,
 * output choices such as json, report_file, stay, verbose and the plot files, and a config of
 * simulator settings. A refusal leaves a message in the error string that names the option and the
 * value at fault. The tests cover the options given together, the spellings of --port, the
 * defaults, refused inputs and the picture options.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using devsim::ParseCommandLine;

TEST(DevsimOptions, AllOptionsAreTaken) {
  std::string error;
  const auto cli = ParseCommandLine({"--port",
                                     "12",
                                     "--json",
                                     "--timeout",
                                     "2.5",
                                     "--chatter",
                                     "--vanish-after",
                                     "640",
                                     "--stop-reading",
                                     "--appear-after",
                                     "1500",
                                     "--refuse-boot",
                                     "--report",
                                     "r.json",
                                     "--ready-file",
                                     "ready",
                                     "--force",
                                     "--delivery-jitter",
                                     "10",
                                     "--stay"},
                                    error);
  ASSERT_TRUE(cli) << error;
  EXPECT_EQ(cli->ports, std::vector<int>{12});
  EXPECT_TRUE(cli->json);
  // --timeout is given in seconds and kept in milliseconds, so "2.5" becomes 2500.
  EXPECT_DOUBLE_EQ(*cli->config.timeout_ms, 2500);
  EXPECT_TRUE(cli->config.chatter);
  EXPECT_EQ(*cli->config.vanish_after, 640u);
  EXPECT_TRUE(cli->config.stop_reading);
  EXPECT_DOUBLE_EQ(cli->config.appear_after_ms, 1500);
  EXPECT_TRUE(cli->config.refuse_boot);
  EXPECT_EQ(cli->report_file, "r.json");
  EXPECT_EQ(cli->config.ready_file, "ready");
  EXPECT_TRUE(cli->config.force);
  EXPECT_DOUBLE_EQ(cli->config.minimums.delivery_jitter_ms, 10);
  EXPECT_TRUE(cli->stay);
}

TEST(DevsimOptions, SeveralPortsPlaySeveralDevices) {
  std::string error;
  // The spaced, joined short and equals forms of --port all count, and the ports keep the order
  // given: {3, 4, 5}.
  const auto cli = ParseCommandLine({"--port", "3", "-p4", "--port=5"}, error);
  ASSERT_TRUE(cli) << error;
  EXPECT_EQ(cli->ports, (std::vector<int>{3, 4, 5}));
}

TEST(DevsimOptions, DefaultsArePortThreeAndNoTimeout) {
  std::string error;
  // With no arguments the port list defaults to {3}, and timeout_ms and vanish_after stay unset.
  const auto cli = ParseCommandLine({}, error);
  ASSERT_TRUE(cli);
  EXPECT_EQ(cli->ports, std::vector<int>{3});
  EXPECT_FALSE(cli->config.timeout_ms);
  EXPECT_FALSE(cli->config.vanish_after);
}

TEST(DevsimOptions, MistakesAreNamed) {
  // Each input must be refused with exactly this message. The --ready-file cases show that its
  // folder is checked while parsing, with the system's error text added when there is one.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--port"}, "--port needs a value"},
      {{"--port", "0"}, "bad value for --port: '0'"},
      {{"--port", "256"}, "bad value for --port: '256'"},
      {{"--port", "3x"}, "bad value for --port: '3x'"},
      {{"--timeout", "0"}, "bad value for --timeout: '0'"},
      {{"--timeout", "nan"}, "bad value for --timeout: 'nan'"},
      // Finite in seconds, but not in milliseconds.
      {{"--timeout", "1e308"}, "bad value for --timeout: '1e308'"},
      {{"--vanish-after", "-1"}, "bad value for --vanish-after: '-1'"},
      {{"--appear-after", "soon"}, "bad value for --appear-after: 'soon'"},
      {{"--delivery-jitter", "-1"}, "bad value for --delivery-jitter: '-1'"},
      {{"--scale", "0.1"}, "unknown option --scale"},
      {{"com3"}, "unexpected argument com3"},
      {{"--port", "3", "-p", "3"}, "COM3 is given twice"},
      {{"--plot-trace", "trace.txt"},
       "--plot-trace needs --plot FILE to draw into"},
      {{"--ready-file", "/nonexistent/ready"},
       "--ready-file: no folder /nonexistent"},
      {{"--ready-file", std::string(300, 'a') + "/ready"},
       "--ready-file: no folder " + std::string(300, 'a') +
           ": File name too long"},
  };
  for (const auto& [args, message] : cases) {
    // Each case gets a fresh error string, so a message left by an earlier case cannot make a
    // later one pass.
    std::string error;
    EXPECT_FALSE(ParseCommandLine(args, error)) << message;
    EXPECT_EQ(error, message);
  }
}

TEST(DevsimOptions, PictureOptionsAreTaken) {
  std::string error;
  // --plot-trace is taken here because --plot is given too; without --plot the same option is
  // refused.
  const auto cli = ParseCommandLine(
      {"--plot", "p.svg", "--plot-trace", "trace.txt", "-v"}, error);
  ASSERT_TRUE(cli) << error;
  EXPECT_EQ(cli->plot_file, "p.svg");
  EXPECT_EQ(cli->plot_trace, "trace.txt");
  EXPECT_TRUE(cli->verbose);
}

}  // namespace
