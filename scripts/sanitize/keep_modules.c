/* Preloaded into the asan runs by scripts/sanitize.sh: dlclose leaves every
 * library mapped. LeakSanitizer checks at exit, after the OpenGL driver that
 * Mesa loads and unloads itself is gone; the driver's data, which still points
 * to what it allocated, would be gone with it, and its stacks could name no
 * library. Kept mapped, what the driver still holds is found and not reported. */
int dlclose(void* handle)
{
    (void)handle;
    return 0;
}
