// The entry of the pictures module (orvendale-cli-pictures.so): the one name it exports.
#include "cli/outputs/PictureKit.h"

extern "C" __attribute__((visibility("default"))) const TPictureKit* orvendale_picture_kit()
{
    return &GuiPictureKit();
}
