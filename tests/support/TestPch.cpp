// Carries the test programs' shared precompiled header (cmake/Tests.cmake); it has no tests.
