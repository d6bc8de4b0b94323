#pragma once

#include <sndfile.h>

#include <QByteArray>
#include <QFile>
#include <QString>

namespace testsupport {

// A recording as the program wrote it before it wrote its byte order: a CAF
// file of 16-bit PCM with no byte order asked for (so its header says
// big-endian, the format's default), its header kept up to date after each
// block, and the capture's little-endian samples (`pcm`) written as they
// came. False when libsndfile would not write it.
inline bool writeAsTheEarlierRecorder(const QString& path, const QByteArray& pcm, int sampleRate, int channels) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_CAF | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file) return false;
    sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    const sf_count_t written = sf_write_raw(file, pcm.constData(), pcm.size());
    return sf_close(file) == 0 && written == pcm.size();
}

}  // namespace testsupport
