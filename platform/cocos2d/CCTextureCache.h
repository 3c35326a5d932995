// Textures loaded from image files, shared by full path.
#pragma once

#include <map>
#include <string>

#include "platform/cocos2d/CCObject.h"

namespace cocos2d {

class CCTexture2D;

class CCTextureCache : public CCObject {
public:
    static CCTextureCache* sharedTextureCache();
    static void purgeSharedTextureCache();
    ~CCTextureCache() override;

    // The texture of the image file (loaded on first use), or null with a log line.
    CCTexture2D* addImage(const char* path);
    CCTexture2D* textureForKey(const char* key);
    void removeTexture(CCTexture2D* texture);
    void removeTextureForKey(const char* key);
    // Drops textures that only the cache still holds.
    void removeUnusedTextures();
    void removeAllTextures();
    unsigned int count() const { return static_cast<unsigned int>(textures_.size()); }

private:
    std::map<std::string, CCTexture2D*> textures_;
};

}  // namespace cocos2d
