/* Preloaded into the player by the sanitizer build's tests: libraries are
   never unloaded, so that at exit the leak checker can still name the GL
   driver's own caches (which the suppressions file lists) instead of
   reporting addresses in a module that is gone. */
int dlclose(void* handle)
{
    (void)handle;
    return 0;
}
