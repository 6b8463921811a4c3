// The export barrier compiled as Objective-C++, as the AppKit builds of both libraries compile
// their exports: an Objective-C exception raised inside an export's body becomes the export's
// refusal value, like a C++ one, and never reaches the caller.
#include "export_barrier.h"

#include <gtest/gtest.h>
#import <Foundation/Foundation.h>

#include <stdexcept>

namespace {

using native::exportBarrier;

enum class Fault { None, NSExceptionRaised, FoundationRaises, ObjectThrown, CppThrown };

struct Row {
  const char* name;
  Fault fault;
};

const Row rows[] = {
    {"none", Fault::None},
    {"NSException raised", Fault::NSExceptionRaised},
    {"Foundation raises (index out of range)", Fault::FoundationRaises},
    {"an object that is no NSException thrown", Fault::ObjectThrown},
    {"C++ exception thrown", Fault::CppThrown},
};

// Faults only when told to; `reached` counts the steps before the fault.
int body(Fault fault, int& reached) {
  ++reached;
  switch (fault) {
    case Fault::None: break;
    case Fault::NSExceptionRaised: [NSException raise:NSInternalInconsistencyException format:@"raised inside"]; break;
    case Fault::FoundationRaises: [[NSArray array] objectAtIndex:3]; break;
    case Fault::ObjectThrown: @throw @"not an NSException"; break;
    case Fault::CppThrown: throw std::runtime_error("thrown inside");
  }
  ++reached;
  return 42;
}

TEST(ExportBarrierObjC, AnExceptionInsideTheBodyBecomesTheRefusalValue) {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const bool faults = row.fault != Fault::None;
    int reached = 0;
    EXPECT_EQ(exportBarrier(-1, [&] { return body(row.fault, reached); }), faults ? -1 : 42);
    EXPECT_EQ(reached, faults ? 1 : 2);

    const char* text = exportBarrier("{}", [&]() -> const char* { return body(row.fault, reached) ? "full" : ""; });
    EXPECT_STREQ(text, faults ? "{}" : "full");

    // An export without a result returns normally.
    reached = 0;
    exportBarrier([&] { body(row.fault, reached); });
    EXPECT_EQ(reached, faults ? 1 : 2);
  }
  [pool release];
}

}  // namespace
