/* Preloaded into the sanitizer runs by scripts/sanitize.sh: dlclose leaves
 * every library mapped.
 * AddressSanitizer: LeakSanitizer checks at exit, after the OpenGL driver that
 * Mesa loads and unloads itself is gone; the driver's data, which still points
 * to what it allocated, would be gone with it, and its stacks could name no
 * library. Kept mapped, what the driver still holds is found and not reported.
 * ThreadSanitizer: the loader unmaps a library without the runtime seeing it,
 * so the runtime kept the unloaded library's writes and blamed them on the
 * next library mapped at the same place (a race between the voice engine's
 * start and the GIF image plugin's strings). And the runtime, symbolizing a
 * report, takes the loader's lock, which unloading holds while a library's
 * destructors run: with libraries unloaded, a program's main thread once
 * stood there for 53 s in a report of its own. */
int dlclose(void* handle)
{
    (void)handle;
    return 0;
}
