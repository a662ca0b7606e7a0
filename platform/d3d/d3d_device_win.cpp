/*
 * Creates a hardware D3D11 device on the default adapter and builds plain texture descriptions.
 * createVideoDevice turns on multithread protection through ID3D10Multithread when the device
 * offers that interface, and still returns true without it. textureDescription leaves CPU access,
 * misc flags and sample quality at zero.
 */
#include "platform/d3d/d3d_device_win.h"

#include <d3d10.h>

namespace corvane {

using Microsoft::WRL::ComPtr;

bool createVideoDevice(ComPtr<ID3D11Device>& device, ComPtr<ID3D11DeviceContext>& context) {
    const UINT flags = D3D11_CREATE_DEVICE_BGRA_SUPPORT | D3D11_CREATE_DEVICE_VIDEO_SUPPORT;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, flags, nullptr, 0, D3D11_SDK_VERSION,
                                 &device, nullptr, &context))) {
        return false;
    }
    ComPtr<ID3D10Multithread> multithread;
    if (SUCCEEDED(device.As(&multithread))) {
        multithread->SetMultithreadProtected(TRUE);
    }
    return true;
}

D3D11_TEXTURE2D_DESC textureDescription(int width, int height, DXGI_FORMAT format, UINT bindFlags) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = static_cast<UINT>(width);
    desc.Height = static_cast<UINT>(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bindFlags;
    return desc;
}

}  // namespace corvane
