// Placeholder translation unit so the kernel library always has a source.
namespace Rediduduv {
int KernelLibraryAnchor = 0;
}
