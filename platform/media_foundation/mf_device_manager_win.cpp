#include "platform/media_foundation/mf_device_manager_win.h"

#include <mfapi.h>

namespace corvane {

Microsoft::WRL::ComPtr<IMFDXGIDeviceManager> makeDeviceManager(ID3D11Device* device) {
    // The token only proves to ResetDevice that we made the manager.
    UINT resetToken = 0;
    Microsoft::WRL::ComPtr<IMFDXGIDeviceManager> manager;
    if (FAILED(MFCreateDXGIDeviceManager(&resetToken, &manager)) ||
        FAILED(manager->ResetDevice(device, resetToken))) {
        return nullptr;
    }
    return manager;
}

}  // namespace corvane
