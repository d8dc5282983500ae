/*
 * Checks that a fault raised by fail() reaches the innermost handler with its kind and value, and
 * that outside an attempt it travels as a typed exception. The tests that expect a throw need a
 * build with exceptions.
 */
#include "dos/trap.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "dos/error.h"

namespace dos {
namespace {

struct Caught {
  Fault::Kind kind;
  int value;
};

// What the handler of an attempt gets for a step that fails with `fault`.
Caught caught_for(const Fault& fault) {
  // The return type is spelled out because the body never returns: deduced, it would be void, and
  // attempt() takes its own result type from it.
  return attempt([&]() -> Caught { fail(fault); },
                 [](const Fault& f) {
                   return Caught{f.kind, f.value};
                 });
}

TEST(Trap, TheHandlerGetsTheFaultAsItWasRaised) {
  // The refused name has a case of its own because it travels as BadName, not Error. The memory
  // case must carry 0: std::bad_alloc holds no number, so the handler gets the default value.
  const Fault cases[] = {
      {Fault::Kind::refusal, kFileNotFound},
      {Fault::Kind::refusal, kRefusedName},
      {Fault::Kind::numbered, 53},
      {Fault::Kind::memory, 0},
  };
  for (const Fault& fault : cases) {
    const Caught c = caught_for(fault);
    EXPECT_EQ(c.kind, fault.kind);
    EXPECT_EQ(c.value, fault.value);
  }
}

TEST(Trap, AStepThatWorksGivesItsValueAndNoHandlerRuns) {
  bool handled = false;
  const std::string value = attempt([] { return std::string("kept"); },
                                    [&](const Fault&) {
                                      handled = true;
                                      return std::string();
                                    });
  EXPECT_EQ(value, "kept");
  EXPECT_FALSE(handled);
}

// Code that catches the failures of the DOS layer by their types sees them
// as it always has.
TEST(Trap, FaultsTravelAsTheExceptionsTheyWere) {
  EXPECT_THROW(fail(Fault{Fault::Kind::refusal, kAccessDenied}), Error);
  EXPECT_THROW(fail(Fault{Fault::Kind::refusal, kRefusedName}), BadName);
  EXPECT_THROW(fail(Fault{Fault::Kind::numbered, 7}), Raised);
  EXPECT_THROW(fail(Fault{Fault::Kind::memory}), std::bad_alloc);
  EXPECT_EQ(caught_for(Fault{Fault::Kind::refusal, kAccessDenied}).value, kAccessDenied);
  // Thrown directly, as an allocation would, without passing through fail().
  const Caught from_library = attempt([]() -> Caught { throw std::bad_alloc(); },
                                      [](const Fault& f) {
                                        return Caught{f.kind, f.value};
                                      });
  EXPECT_EQ(from_library.kind, Fault::Kind::memory);
}

// The inner handler runs after its own attempt has ended, so its fault goes to the outer one. The
// new kind and number, 3 + 70 = 73, tell the second fault from the first.
TEST(Trap, AHandlerThatFailsInItsTurnReachesTheAttemptAround) {
  const Caught outer = attempt(
      [] {
        return attempt(
            []() -> Caught {
              fail(Fault{Fault::Kind::refusal, kPathNotFound});
            },
            [](const Fault& f) -> Caught {
              fail(Fault{Fault::Kind::numbered, f.value + 70});
            });
      },
      [](const Fault& f) {
        return Caught{f.kind, f.value};
      });
  EXPECT_EQ(outer.kind, Fault::Kind::numbered);
  EXPECT_EQ(outer.value, 73);
}

// A fault that is no refusal is raised again through fail(), so it keeps its exception type.
TEST(Trap, ARefusalCodeIsTakenAndEveryOtherFaultPassedOn) {
  EXPECT_EQ(refusal_code(Fault{Fault::Kind::refusal, kInvalidDrive}), kInvalidDrive);
  EXPECT_THROW(refusal_code(Fault{Fault::Kind::numbered, 61}), Raised);
  EXPECT_THROW(refusal_code(Fault{Fault::Kind::memory}), std::bad_alloc);
}

}  // namespace
}  // namespace dos
