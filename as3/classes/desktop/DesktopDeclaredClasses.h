// The declared-only desktop-profile classes (flash.html, flash.printing, flash.sampler and their
// companions): names, constants and fields with fixed defaults; every member only warns.
#pragma once

#include "as3/classes/system/DeclaredClass.h"

namespace Rediduduv {
namespace AS3 {

// Declares one constant record for each of fourteen script classes and gathers their descriptors
// in a single list macro. Code that names a class directly uses its record, while code that
// installs the whole group expands the macro at the end.
extern const DeclaredClassRecord kHTMLWindowCreateOptionsClass;
extern const DeclaredClassRecord kHTMLPDFCapabilityClass;
extern const DeclaredClassRecord kHTMLHostClass;
extern const DeclaredClassRecord kHTMLHistoryItemClass;
extern const DeclaredClassRecord kHTMLLoaderClass;
extern const DeclaredClassRecord kURLRequestDefaultsClass;
extern const DeclaredClassRecord kPrintJobClass;
extern const DeclaredClassRecord kPrintJobOptionsClass;
extern const DeclaredClassRecord kPrintJobOrientationClass;
extern const DeclaredClassRecord kStackFrameClass;
extern const DeclaredClassRecord kSampleClass;
extern const DeclaredClassRecord kDeleteObjectSampleClass;
extern const DeclaredClassRecord kNewObjectSampleClass;
extern const DeclaredClassRecord kCompressionAlgorithmClass;

// Expands to fourteen comma-separated desc addresses with no trailing comma, so it fits inside a
// larger initializer list. The record names are unqualified, so the expansion must stand where
// Rediduduv::AS3 names are visible. A new extern above also needs an entry here.
#define RD_DESKTOP_DECLARED_CLASS_RECORDS                                                                    \
    &kHTMLWindowCreateOptionsClass.desc, &kHTMLPDFCapabilityClass.desc, &kHTMLHostClass.desc,                \
        &kHTMLHistoryItemClass.desc, &kHTMLLoaderClass.desc, &kURLRequestDefaultsClass.desc,                 \
        &kPrintJobClass.desc, &kPrintJobOptionsClass.desc, &kPrintJobOrientationClass.desc,                  \
        &kStackFrameClass.desc, &kSampleClass.desc, &kDeleteObjectSampleClass.desc,                          \
        &kNewObjectSampleClass.desc, &kCompressionAlgorithmClass.desc

} // namespace AS3
} // namespace Rediduduv
