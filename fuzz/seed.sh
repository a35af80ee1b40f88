#!/bin/sh
# Writes a small starting corpus for the fuzz targets into the given directory: a few frames of
# each codec the parsers read, as elementary streams and in containers, made by ffmpeg from a
# test pattern.
set -eu
out=${1:?usage: seed.sh <directory>}
mkdir -p "$out"
src="-f lavfi -i testsrc2=size=64x64:rate=25 -frames:v 6"
run() { ffmpeg -nostdin -hide_banner -loglevel error -y $src "$@"; }

run -c:v libx264 -profile:v high -bf 2 -x264-params nal-hrd=vbr:vbv-maxrate=800:vbv-bufsize=800 -f h264 "$out/high.h264"
run -c:v libx264 -flags +ildct+ilme -f h264 "$out/mbaff.h264"
run -c:v libx264 -f mp4 "$out/avc.mp4"
run -pix_fmt yuv420p10le -c:v libx265 -x265-params \
  "log-level=error:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50):max-cll=1000,400:info=1" \
  -f hevc "$out/main10.hevc"
run -pix_fmt yuv420p10le -c:v libx265 -x265-params log-level=error -f matroska "$out/hevc.mkv"
run -c:v mpeg2video -g 4 -bf 2 -timecode 01:00:00:00 -f mpeg2video "$out/gop.m2v"
run -c:v mpeg4 -flags +qpel -mpeg_quant 1 -bf 2 -f m4v "$out/qpel.m4v"
run -c:v libxvid -gmc 1 -f avi "$out/xvid.avi"
run -pix_fmt yuv420p10le -c:v libvpx-vp9 -f ivf "$out/vp9.ivf"
run -c:v libaom-av1 -cpu-used 8 -f obu "$out/av1.obu"
asrc="-f lavfi -i aevalsrc=0.3*sin(440*2*PI*t)|0.3*sin(660*2*PI*t)|0.3*sin(880*2*PI*t)|0.3*sin(990*2*PI*t)|0.3*sin(1100*2*PI*t)|0.3*sin(1320*2*PI*t):c=5.1:s=48000:d=0.1"
arun() { ffmpeg -nostdin -hide_banner -loglevel error -y $asrc "$@"; }
arun -c:a ac3 -b:a 384k -dialnorm -24 -dmix_mode loro -dsurex_mode on "$out/alt.ac3"
arun -c:a eac3 -b:a 384k -mixing_level 100 "$out/five.eac3"
arun -c:a truehd -strict -2 -t 0.05 "$out/five.thd"
arun -ac 2 -c:a libmp3lame -b:a 128k "$out/stereo.mp3"
arun -ac 1 -c:a mp2 -ar 24000 -b:a 64k "$out/mono.mp2"
arun -c:a dca -strict -2 -b:a 1536k "$out/five.dts"
arun -ac 2 -c:a aac -b:a 128k -f latm "$out/stereo.latm"
# MP4 and QuickTime files for the box walk: moov after and before mdat, chapters, HEVC, VP9, AC-3.
printf ';FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=100\ntitle=Intro\n' > "$out/chapters.txt"
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=64x64:rate=25 -i "$out/chapters.txt" \
  -map 0 -map_chapters 1 -frames:v 6 -c:v libx264 -f mp4 "$out/chapters.mp4"
run -c:v libx264 -movflags +faststart -f mp4 "$out/faststart.mp4"
run -c:v libx264 -f mov "$out/avc.mov"
run -c:v libx265 -tag:v hvc1 -x265-params log-level=error -f mp4 "$out/hvc1.mp4"
run -c:v libvpx-vp9 -f mp4 "$out/vp09.mp4"
arun -c:a ac3 -b:a 384k -f mp4 "$out/ac3.mp4"
rm -f "$out/chapters.txt"
# Transport streams for fuzz_mpeg_ts, behind the options byte it reads first (bit 0: 192-byte
# packets, bit 1: windowed, bit 2: a second window).
tsseed() {
  name=$1
  opt=$2
  shift 2
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=64x64:rate=25 $asrc -frames:v 6 "$@" \
    "$out/$name.tmp"
  { printf "\\$opt"; cat "$out/$name.tmp"; } > "$out/$name"
  rm -f "$out/$name.tmp"
}
tsseed avc_ac3.ts 000 -c:v libx264 -c:a ac3 -f mpegts
tsseed mpeg2_aac.ts 006 -c:v mpeg2video -c:a aac -f mpegts
tsseed hevc_eac3.m2ts 001 -c:v libx265 -x265-params log-level=error -c:a eac3 -f mpegts -mpegts_m2ts_mode 1
tsseed avc_lpcm.m2ts 003 -c:v libx264 -c:a pcm_bluray -f mpegts -mpegts_m2ts_mode 1
