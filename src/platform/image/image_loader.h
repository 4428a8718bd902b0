// Downloads a picture into an Image: the image shows the loading placeholder meanwhile, the error placeholder
// if the address cannot be loaded, and the picture once it arrives. Requests run in the background.
#pragma once

#include <memory>
#include <string>

#include "platform/core/ref.h"

namespace qm {

class Image;
struct Picture;

struct ImageRequest {
    std::string address;
    std::shared_ptr<const Picture> loading_placeholder;
    std::shared_ptr<const Picture> error_placeholder;
    bool cache = true;  // whether a local copy may serve the next request of the same address
    Ref<Image> target;
};

class ImageLoader {
public:
    virtual ~ImageLoader() = default;
    virtual void load(ImageRequest request) = 0;
};

}  // namespace qm
