// Keeps the library target non-empty until its first classes land.
namespace player { int placeholder = 0; }
