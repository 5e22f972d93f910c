// The argument checks Platform makes in front of every port: a refused call never reaches the
// port (the fakes record nothing), and the refusal names the port it was made for.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/headless_platform.h"
#include "port/port.h"

namespace lumo::port {
namespace {

const std::string kBadNames[] = {
    "", "=", "A=B", "=A", std::string("A\0B", 3), std::string(1, '\0')};

TEST(PlatformChecksTest, AnEnvironmentNameThatIsEmptyOrHoldsEqualsOrNulIsRefused) {
  HeadlessPlatform fakes;
  char program[] = "app";
  char* argv[] = {program};
  std::unique_ptr<Platform> null = CreatePlatform(PortKind::kNull, 1, argv);
  ASSERT_NE(null, nullptr);
  Platform* ports[] = {&fakes, null.get()};
  for (Platform* port : ports) {
    for (const std::string& name : kBadNames) {
      const std::string expected =
          port->Name() + ": \"" + name + "\" is not an environment variable name";
      const Status set = port->SetEnv(name, "value");
      EXPECT_EQ(set.code(), Status::Code::kInvalidArgument) << port->Name() << " " << name;
      EXPECT_EQ(set.message(), expected);
      const Status unset = port->UnsetEnv(name);
      EXPECT_EQ(unset.code(), Status::Code::kInvalidArgument) << port->Name() << " " << name;
      EXPECT_EQ(unset.message(), expected);
    }
    // The part of a name before a NUL is not set in its place.
    EXPECT_EQ(port->GetEnv("A"), std::nullopt) << port->Name();
  }
  EXPECT_TRUE(fakes.environment().empty());

  // Good names pass through: '=' and NUL are fine in a value.
  ASSERT_TRUE(fakes.SetEnv("A", std::string("x=\0y", 4)).ok());
  EXPECT_EQ(fakes.GetEnv("A"), std::string("x=\0y", 4));
  ASSERT_TRUE(fakes.UnsetEnv("A").ok());
  EXPECT_TRUE(fakes.UnsetEnv("A").ok());  // nothing to unset is no failure
}

TEST(PlatformChecksTest, AProcessWithoutAProgramIsRefusedAndItsResultReset) {
  HeadlessPlatform fakes;
  fakes.QueueProcessResult(ProcessResult{true, 3});
  ProcessResult result{true, 9};
  ProcessSpec request;
  request.arguments = {"--flag"};
  const Status st = fakes.StartProcess(request, &result);
  EXPECT_EQ(st.code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(st.message(), "headless: no program to start");
  EXPECT_FALSE(result.started);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(fakes.started_processes.empty());

  // The queued answer is still there for the next process with a program.
  request.program = "tool";
  ASSERT_TRUE(fakes.StartProcess(request, &result).ok());
  EXPECT_EQ(result.exit_code, 3);
  ASSERT_EQ(fakes.started_processes.size(), 1u);
  EXPECT_EQ(fakes.started_processes[0].program, "tool");
}

}  // namespace
}  // namespace lumo::port
