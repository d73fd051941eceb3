// Fakes of the Direct3D 9 device and surface the Win32 backend's Direct3D screen uses: they
// record its calls and answer as a test says; every other call fails. For win32_d3d9_test.
#pragma once

#include <vector>

#include "platform/win32/win32_screen.h"

// A surface whose LockRect hands out a buffer of the screen's size in 32 bits.
struct FakeSurface : IDirect3DSurface9 {
  // Four bytes for each pixel, zero at first. Nothing here resizes the vector, so a pointer handed
  // out by LockRect stays valid for as long as the surface lives and bits is not reassigned, and a
  // test can read the written pixels straight from bits.
  std::vector<unsigned char> bits = std::vector<unsigned char>(ScreenPixelCount * 4);
  // No references are counted: AddRef and Release both answer 1, and Release never deletes. The
  // surface belongs to whoever declares it, which matters for FakeDevice, whose back buffer is a
  // plain member that a deleting Release would destroy wrongly.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // A null rect means the whole surface, so the pointer then starts at the first pixel. Only the
  // left and top edges are used. The caller must keep them inside the screen and must itself stop
  // at the right and bottom edges, since nothing is clipped. The lock flags are ignored.
  HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT *locked, const RECT *rect, DWORD) override {
    const int left = rect ? rect->left : 0, top = rect ? rect->top : 0;
    // The pitch is in bytes, not pixels, and rows follow each other without padding. It is set
    // first because the next line uses it to find the row.
    locked->Pitch = ScreenWidth * 4;
    // The offset is in bytes because bits holds unsigned char. With a screen 640 pixels wide, a
    // rectangle starting at left 10, top 2 gives 2 * 2560 + 10 * 4 = 5160.
    locked->pBits = bits.data() + top * locked->Pitch + left * 4;
    return D3D_OK;
  }
  // There is nothing to copy back, since LockRect handed out the buffer itself. Locks and unlocks
  // are not counted or paired, so a test cannot learn from this fake whether each lock was
  // released.
  HRESULT STDMETHODCALLTYPE UnlockRect() override { return D3D_OK; }
  // Everything else: not used by the backend.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **) override { return D3DERR_INVALIDCALL; }
  // The failing getters leave their output argument untouched, so a caller that skips the result
  // check reads whatever its own variable held before.
  HRESULT STDMETHODCALLTYPE GetDevice(struct IDirect3DDevice9 **) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, const void *, DWORD, DWORD) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, void *, DWORD *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID) override { return D3DERR_INVALIDCALL; }
  // Priorities are plain numbers, not HRESULTs, so these two have no way to report failure and
  // answer 0.
  DWORD STDMETHODCALLTYPE SetPriority(DWORD) override { return 0; }
  DWORD STDMETHODCALLTYPE GetPriority() override { return 0; }
  void STDMETHODCALLTYPE PreLoad() override {}
  // This returns a resource type and cannot report an error, so it gives the true one for a
  // surface.
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT STDMETHODCALLTYPE GetContainer(REFIID, void **) override { return D3DERR_INVALIDCALL; }
  // The description is not filled in, so code using this surface has to know its size and pixel
  // format from elsewhere, as LockRect does from the screen constants.
  HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC *) override { return D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE GetDC(HDC *) override { return D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE ReleaseDC(HDC) override { return D3DERR_INVALIDCALL; }
};

// A device whose answers to TestCooperativeLevel and Present a test sets, and which counts
// resets (with the back buffer size asked for), presents (with their rectangles, an empty one
// for none) and the rectangles copied into its back buffer.
struct FakeDevice : IDirect3DDevice9 {
  // TestCooperativeLevel gives this answer until the test changes it. Reset leaves it alone even
  // when it succeeds, so a test that plays a lost device coming back must set it to D3D_OK itself.
  HRESULT cooperative_level = D3D_OK;
  // Returned by every Present. A failing value does not stop the call from being counted and its
  // rectangles from being kept.
  HRESULT present_result = D3D_OK;
  // Returned by every Reset, independently of cooperative_level, so a test can let a device ask
  // for a reset and then have that reset fail.
  HRESULT reset_result = D3D_OK;
  // Held by value, so it lives exactly as long as the device and keeps its address and its bytes
  // across Reset. A real device would need its back buffer fetched again after a reset.
  FakeSurface back_buffer;
  // Running totals that the device never clears. A test interested in one step must compare with
  // the value before it or set the counter back to 0.
  int resets = 0, presents = 0, fills = 0;
  // The size asked for by the latest Reset only. Both stay 0 until the first one, so read them
  // together with resets.
  UINT reset_width = 0, reset_height = 0;
  std::vector<RECT> updated;  // each UpdateSurface's source rectangle
  // The two lists grow together, one entry for each Present, so the same index in both describes
  // the same call and their length equals presents unless a test changes one of them.
  std::vector<RECT> presented_from, presented_to;

  // As with the surface, the count is a constant and Release frees nothing. The test that declares
  // the device owns it, and it must outlive the code that holds a pointer to it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Asking has no effect on the device and is not recorded, so the code under test may poll as
  // often as it likes.
  HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override { return cooperative_level; }
  // The parameters must not be null and are only read. The attempt is recorded before the result
  // is returned, so failed resets count too: asking for 800 by 600 while reset_result is
  // D3DERR_DEVICELOST still leaves resets at 1 and reset_width at 800.
  HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS *parameters) override {
    ++resets;
    reset_width = parameters->BackBufferWidth;
    reset_height = parameters->BackBufferHeight;
    return reset_result;
  }
  // The swap chain, index and buffer type are ignored: each call hands out the same surface. Its
  // reference count is not raised, which is harmless here because the caller's matching Release
  // does nothing.
  HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT, UINT, D3DBACKBUFFER_TYPE,
                                          IDirect3DSurface9 **surface) override {
    *surface = &back_buffer;
    return D3D_OK;
  }
  // Rectangles are stored as copies, because the caller's pointers may refer to locals that are
  // gone when the test looks. The target window and the dirty region are dropped, so a test cannot
  // check them here.
  HRESULT STDMETHODCALLTYPE Present(const RECT *from, const RECT *to, HWND,
                                    const RGNDATA *) override {
    // Counted before the result is chosen, so presents is the number of attempts and not of
    // successes.
    ++presents;
    // Null, which Direct3D takes to mean the whole area, is stored as {0, 0, 0, 0}. An explicit
    // all-zero rectangle would look the same in the list.
    presented_from.push_back(from ? *from : RECT{});
    presented_to.push_back(to ? *to : RECT{});
    return present_result;
  }
  // Only the source rectangle is kept. The surfaces and the destination point are ignored and no
  // pixels move, so back_buffer.bits does not show what was copied; a test checks which areas were
  // sent, not where they landed.
  HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9 *, const RECT *rect,
                                          IDirect3DSurface9 *, const POINT *) override {
    // The rectangle is read without a null test, so callers must name the area even when they copy
    // the whole surface.
    updated.push_back(*rect);
    return D3D_OK;
  }
  // The fill is counted but its area and colour are not kept, and the bytes of back_buffer do not
  // change.
  HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9 *, const RECT *, D3DCOLOR) override {
    ++fills;
    return D3D_OK;
  }
  // Everything else: not used by the backend.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **) override { return D3DERR_INVALIDCALL; }
  // The Direct3D 9 interfaces consist of pure virtual methods, so each needs a body here or
  // FakeDevice could not be created. Those returning a plain value instead of an HRESULT answer 0.
  UINT STDMETHODCALLTYPE GetAvailableTextureMem() override { return 0; }
  HRESULT STDMETHODCALLTYPE EvictManagedResources() override { return D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9 **) override { return D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9 *) override { return D3DERR_INVALIDCALL; }
  // The mode structure is left unfilled, so code run on this device cannot take the desktop's size
  // or format from it.
  HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT, D3DDISPLAYMODE *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT, UINT, IDirect3DSurface9 *) override {
    return D3DERR_INVALIDCALL;
  }
  // A void method has no way to fail, so the call passes unnoticed.
  void STDMETHODCALLTYPE SetCursorPosition(int, int, DWORD) override {}
  // The return value is the earlier visibility of the cursor, not an error code; 0 says that it
  // was hidden.
  WINBOOL STDMETHODCALLTYPE ShowCursor(WINBOOL) override { return 0; }
  HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS *,
                                                      IDirect3DSwapChain9 **) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetSwapChain(UINT, IDirect3DSwapChain9 **) override {
    return D3DERR_INVALIDCALL;
  }
  // Zero agrees with GetSwapChain, which fails for each index.
  UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override { return 0; }
  HRESULT STDMETHODCALLTYPE GetRasterStatus(UINT, D3DRASTER_STATUS *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE SetDialogBoxMode(WINBOOL) override { return D3DERR_INVALIDCALL; }
  void STDMETHODCALLTYPE SetGammaRamp(UINT, DWORD, const D3DGAMMARAMP *) override {}
  // The caller's ramp is not written, so it keeps what it held before the call.
  void STDMETHODCALLTYPE GetGammaRamp(UINT, D3DGAMMARAMP *) override {}
  // This and the other Create methods fail without setting their output pointer. No resource ever
  // comes from the fake device, so there is none for a test to release.
  HRESULT STDMETHODCALLTYPE CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                          IDirect3DTexture9 **, HANDLE *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                                IDirect3DVolumeTexture9 **, HANDLE *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                              IDirect3DCubeTexture9 **, HANDLE *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL,
                                               IDirect3DVertexBuffer9 **, HANDLE *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT, DWORD, D3DFORMAT, D3DPOOL,
                                              IDirect3DIndexBuffer9 **, HANDLE *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD,
                                               WINBOOL, IDirect3DSurface9 **, HANDLE *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE,
                                                      DWORD, WINBOOL, IDirect3DSurface9 **,
                                                      HANDLE *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9 *,
                                          IDirect3DBaseTexture9 *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9 *, IDirect3DSurface9 *) override {
    return D3DERR_INVALIDCALL;
  }
  // What reached the screen cannot be read back. Tests judge a present by presented_from and
  // presented_to instead.
  HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT, IDirect3DSurface9 *) override {
    return D3DERR_INVALIDCALL;
  }
  // Of the surface copies, only UpdateSurface succeeds. Code that switched to StretchRect would
  // get an error here and leave nothing in updated.
  HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9 *, const RECT *, IDirect3DSurface9 *,
                                        const RECT *, D3DTEXTUREFILTERTYPE) override {
    return D3DERR_INVALIDCALL;
  }
  // Code that needs a surface besides the back buffer, such as a source for UpdateSurface, must
  // get it from elsewhere; a test can declare a separate FakeSurface.
  HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT, UINT, D3DFORMAT, D3DPOOL,
                                                        IDirect3DSurface9 **, HANDLE *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD, IDirect3DSurface9 *) override {
    return D3DERR_INVALIDCALL;
  }
  // The back buffer can be reached through GetBackBuffer alone, not as the current render target.
  HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD, IDirect3DSurface9 **) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9 *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9 **) override {
    return D3DERR_INVALIDCALL;
  }
  // Scenes cannot be opened. The calls that do work, ColorFill, UpdateSurface and Present, do not
  // need to stand between BeginScene and EndScene.
  HRESULT STDMETHODCALLTYPE BeginScene() override { return D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE EndScene() override { return D3DERR_INVALIDCALL; }
  // Clearing fails while ColorFill succeeds, so fills is the one trace of a background being
  // painted.
  HRESULT STDMETHODCALLTYPE Clear(DWORD, const D3DRECT *, DWORD, D3DCOLOR, float, DWORD) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9 *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9 *) override { return D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9 *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9 *) override { return D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE SetLight(DWORD, const D3DLIGHT9 *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetLight(DWORD, D3DLIGHT9 *) override { return D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE LightEnable(DWORD, WINBOOL) override { return D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD, WINBOOL *) override { return D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD, const float *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD, float *) override { return D3DERR_INVALIDCALL; }
  // Device state is neither stored nor accepted, so a backend that began to set render states
  // would see a failure at its first call.
  HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE, DWORD) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE, DWORD *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE, IDirect3DStateBlock9 **) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE BeginStateBlock() override { return D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9 **) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS9 *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS9 *) override { return D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE GetTexture(DWORD, IDirect3DBaseTexture9 **) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE SetTexture(DWORD, IDirect3DBaseTexture9 *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE,
                                                 DWORD *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD *) override { return D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT, const PALETTEENTRY *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT, PALETTEENTRY *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT) override { return D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT *) override { return D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT *) override { return D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE GetScissorRect(RECT *) override { return D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(WINBOOL) override {
    return D3DERR_INVALIDCALL;
  }
  // A plain flag and not an HRESULT: 0 says that software vertex processing is off.
  WINBOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override { return 0; }
  HRESULT STDMETHODCALLTYPE SetNPatchMode(float) override { return D3DERR_INVALIDCALL; }
  // A plain number as well; 0 means that N-patches are off.
  float STDMETHODCALLTYPE GetNPatchMode() override { return 0; }
  // The drawing calls all fail and leave no record. If the backend starts to draw primitives, give
  // the methods it uses a counter and a settable result, as Present has.
  HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE, INT, UINT, UINT, UINT,
                                                 UINT) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT, const void *, UINT) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE, UINT, UINT, UINT, const void *,
                                                   D3DFORMAT, const void *, UINT) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE ProcessVertices(UINT, UINT, UINT, IDirect3DVertexBuffer9 *,
                                            IDirect3DVertexDeclaration9 *, DWORD) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9 *,
                                                    IDirect3DVertexDeclaration9 **) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9 *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9 **) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE SetFVF(DWORD) override { return D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE GetFVF(DWORD *) override { return D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD *, IDirect3DVertexShader9 **) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9 *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9 **) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT, const float *, UINT) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT, float *, UINT) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT, const int *, UINT) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT, int *, UINT) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT, const WINBOOL *, UINT) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT, WINBOOL *, UINT) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE SetStreamSource(UINT, IDirect3DVertexBuffer9 *, UINT, UINT) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetStreamSource(UINT, IDirect3DVertexBuffer9 **, UINT *,
                                            UINT *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT, UINT) override { return D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(UINT, UINT *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9 *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9 **) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD *, IDirect3DPixelShader9 **) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9 *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9 **) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT, const float *, UINT) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT, float *, UINT) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT, const int *, UINT) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT, int *, UINT) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT, const WINBOOL *, UINT) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT, WINBOOL *, UINT) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT, const float *, const D3DRECTPATCH_INFO *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT, const float *, const D3DTRIPATCH_INFO *) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE DeletePatch(UINT) override { return D3DERR_INVALIDCALL; }
  // No query object is made, so code on this device cannot wait for the graphics processor by
  // polling an event query.
  HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE, IDirect3DQuery9 **) override {
    return D3DERR_INVALIDCALL;
  }
};
