// libobjc's class tables are built when it loads and never freed.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libobjc.so\n";
}
