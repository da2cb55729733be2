// libjpeg's Windows configuration (jconfig.h) declares its `boolean` only
// when <rpcndr.h> has not declared one already. JUCE includes jpeglib.h
// inside a namespace of its own, after <windows.h>, and expects `boolean`
// in that namespace: declare it there, the same type as rpcndr.h's.
#include_next <jpeglib.h>

#ifdef __RPCNDR_H__
typedef unsigned char boolean;
#endif
