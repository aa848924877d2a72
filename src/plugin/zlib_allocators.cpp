// zlib's default allocators, for icoread-any32.dll. inflate.o refers to them,
// and inflateInit2_ uses them only for a stream whose zalloc is 0; the PNG
// decoder always gives its own, which take memory from the file layer. Defined
// here, they keep the linker from taking zlib's own from zutil.o, which call a C
// runtime's malloc and free that the DLL does not have; should one ever run,
// it stops the process rather than return memory nobody frees.
extern "C" {

void *zcalloc(void *, unsigned, unsigned)
{
    __builtin_trap();
}

void zcfree(void *, void *)
{
    __builtin_trap();
}

} // extern "C"
