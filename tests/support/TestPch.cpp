// Carries the test programs' shared precompiled headers (cmake/Tests.cmake); it has no tests.
