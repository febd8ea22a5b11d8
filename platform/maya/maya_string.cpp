#include "platform/maya/maya_string.h"

unsigned MString::numChars() const {
    // Every byte but a UTF-8 continuation byte starts a character.
    unsigned count = 0;
    for (unsigned char c : text_)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}
