// Symbol visibility of the foundation library.
//
// The foundation is linked statically into libraries that are built with
// hidden visibility. Types whose type information must match across those
// libraries (the exception classes) are marked HALDEN_KEL_EXPORT so that a
// class raised in one library is caught by its type in another.
#ifndef HALDEN_FOUNDATION_EXPORT_H_
#define HALDEN_FOUNDATION_EXPORT_H_

#define HALDEN_KEL_EXPORT __attribute__((visibility("default")))

#endif  // HALDEN_FOUNDATION_EXPORT_H_
