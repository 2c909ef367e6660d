// What the windows platform plugin of Qt 6.4.2 does, without this project's patch
// (tools/windows/qt-patches/0001-...), when a program creates its first top-level window:
// QWindowsWindow::forcedScreenForGLWindow -> GpuDescription::detect() creates a Direct3D 9
// object, reads the default adapter's identifier and releases the object; d3d9.dll and what it
// loaded stay. Linked into a program of the patched static Qt, it gives that program the
// probe back: the "before" of bench/windows/memory_before_after.sh. Not part of any program.
#include <d3d9.h>

namespace {

struct GpuProbe {
    GpuProbe() {
        if (IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION)) {
            D3DADAPTER_IDENTIFIER9 identifier{};
            direct3d->GetAdapterIdentifier(0, 0, &identifier);
            direct3d->Release();
        }
    }
};

const GpuProbe PROBE;

}  // namespace
