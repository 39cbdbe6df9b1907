/*
 * Each fingerprint is a letter prefix followed by the short MD5 code of machine values.
 */
#include "UnitFinger.h"

#include "Md5.h"
#include "cmnHardWare.h"
#include "maccode.h"

std::string GetHardFingerprint() {
    return "A" + ShortMd5Code(GetCpuIdString() + GetDiskSerial() + GetMacAddress());
}

std::string GetSoftFingerprint() {
    return "B" + ShortMd5Code(StartupVolumeSerial());
}
