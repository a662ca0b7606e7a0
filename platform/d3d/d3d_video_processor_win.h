// The Direct3D 11 video processor for a same-size colour conversion on the
// GPU (BGRA → NV12 for the encoder, NV12 → BGRA for display): made once per
// picture size, then one blit per picture. Used from one thread at a time.
#pragma once

#include <d3d11.h>
#include <wrl/client.h>

#include <string>

namespace corvane {

class D3dVideoProcessor {
public:
    // "" or the name of the call that failed.
    std::string create(ID3D11Device* device, ID3D11DeviceContext* context, int width, int height);
    void reset();
    bool ready() const { return processor_ != nullptr; }

    // Converts one array slice of `source` (decoders keep their pictures as
    // slices of one texture array) into `target`.
    bool blit(ID3D11Texture2D* source, UINT arraySlice, ID3D11Texture2D* target);

private:
    Microsoft::WRL::ComPtr<ID3D11VideoDevice> videoDevice_;
    Microsoft::WRL::ComPtr<ID3D11VideoContext> videoContext_;
    Microsoft::WRL::ComPtr<ID3D11VideoProcessorEnumerator> enumerator_;
    Microsoft::WRL::ComPtr<ID3D11VideoProcessor> processor_;
};

}  // namespace corvane
