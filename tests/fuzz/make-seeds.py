#!/usr/bin/env python3
# Writes the seed inputs of the fuzz targets into corpus/TARGET/. Each
# target's input layout is described at the top of its source file. Inputs
# kept after a fault was found live beside the seeds under other names; this
# script never touches them.
import os, random

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')
def put(target, name, data):
    d=os.path.join(root,target); os.makedirs(d,exist_ok=True)
    open(os.path.join(d,name),'wb').write(bytes(data))

MAKER=0x7D; MODEL=0x4B
identity=[0xF0,0x7E,0x7F,0x06,0x02,MAKER,0x4B,0x37,0x01,0x00,0x01,0x01,0x00,0x00,0xF7]
foreign=[0xF0,0x7E,0x7F,0x06,0x02,MAKER,0x4B,0x37,0x7F,0x00,0x01,0x01,0x00,0x00,0xF7]
def status(s): return [0xF0,MAKER,0x00,MODEL,0x00,s,0xF7]
noise=[0x90,60,100,0xF8,0xFE,0xF0,0x43,0x10,0x4C,0xF7,0x80,60,0]

# --- midi_stream_parser: [chunk seed] + stream
put('midi_stream_parser','identity-with-clock',[7]+identity[:5]+[0xF8]+identity[5:])
put('midi_stream_parser','status-and-running-status',[3]+status(0)+[0x90,60,100,62,101,0xFE,64,102]+status(11))
put('midi_stream_parser','unfinished-sysex-cut-by-status',[1]+[0xF0,MAKER,0,MODEL,0x90,60,100]+[0xF7,0x7F]+status(0))
put('midi_stream_parser','long-sysex',[9]+[0xF0]+[0x11]*200+[0xF7]+status(1))
put('midi_stream_parser','system-common',[5]+[0xF1,0x12,0xF2,1,2,0xF3,3,0xF6,0xF4,0xF5,0x40,0xC0,5,6,0xD0,7])

# --- reply_handler: [model][mode] + bytes
put('reply_handler','identity-then-status',[0,1]+identity+status(0)+status(255&0x7F))
put('reply_handler','status-with-model-known',[MODEL,1]+noise+status(0)+status(11))
put('reply_handler','foreign-identity',[0,1]+foreign)
put('reply_handler','raw-status-255',[MODEL,0]+[MAKER,0x00,MODEL,0x00,0xFF])
put('reply_handler','raw-identity',[0,0]+identity[1:-1])
put('reply_handler','empty',[])

# --- engine_device: pieces [len][bytes]
def pieces(*ps):
    out=[]
    for p in ps: out+= [len(p)]+p
    return out
ok=status(0)
full=[identity]+[ok]*9
put('engine_device','completes',pieces(*full))
put('engine_device','completes-with-noise',pieces(*([noise+identity]+[noise+ok]*9)))
put('engine_device','update-mode-refused-11',pieces(identity,status(11)))
put('engine_device','erase-refused',pieces(identity,ok,ok,status(1)))
put('engine_device','packet-refused-255',pieces(identity,ok,ok,ok,status(0x7F),ok))
put('engine_device','foreign-identity',pieces(foreign))
put('engine_device','goes-away-after-erase',pieces(identity,ok,ok))
put('engine_device','finish-refused',pieces(*([identity]+[ok]*8+[status(11)])))
put('engine_device','silent-packet-answered-when-sent-again',pieces(*([identity]+[ok]*5+[[]]+[ok]*4)))

# --- simulator_decoder: [mode] + bytes ; build valid commands
def five(v): return [(v>>(7*i))&0x7F for i in range(5)]
def two(v): return [v&0x7F,(v>>7)&0x7F]
def pack87(data):
    out=[]
    for i in range(0,len(data),7):
        g=data[i:i+7]; h=0
        for j,b in enumerate(g): h|=((b>>7)&1)<<(6-j)
        out.append(h); out+= [b&0x7F for b in g]
    return out
def jamcrc(data):
    crc=0xFFFFFFFF
    for b in data:
        crc^=b
        for _ in range(8): crc=(crc>>1)^0xEDB88320 if crc&1 else crc>>1
    return crc
def sysex(payload): return [0xF0]+payload+[0xF7]
idreq=sysex([0x7E,0x00,0x06,0x01])
enter=sysex([MAKER,0,MODEL,0x01])
finish=sysex([MAKER,0,MODEL,0x04])
def erase(addr,size): return sysex([MAKER,0,MODEL,0x0A]+five(addr)+five(size))
def packet(addr,data): return sysex([MAKER,0,MODEL,0x02]+five(addr)+two(len(data))+pack87(data)+five(jamcrc(data)))
rnd=random.Random(9)
data16=[rnd.randrange(256) for _ in range(16)]
put('simulator_decoder','whole-short-update',[1]+idreq+enter+erase(0x23000,0x1D000)+packet(0x23000,data16)+finish)
put('simulator_decoder','mainInfo-write',[1]+enter+erase(0xDF000,0x1000)+packet(0xDF000,[rnd.randrange(256) for _ in range(300)])+packet(0xDF000,[]))
put('simulator_decoder','protocol-errors',[1]+erase(0x23000,0x1D000)+enter+erase(0,0x23000)+packet(0x40000,data16)+sysex([MAKER,0,0x4C,0x01])+sysex([MAKER,0,MODEL,0x33])+[0x90,60,100]+sysex([0x43,0x10]))
bad=packet(0x23000,data16); bad[-3]^=1
put('simulator_decoder','bad-checksum',[1]+enter+erase(0x23000,0x1D000)+bad+packet(0x23000,data16)+packet(0x23000,data16))
put('simulator_decoder','raw-packet-payload',[0]+packet(0x23000,data16)[1:-1])
put('simulator_decoder','empty',[])
put('simulator_decoder','raw-bytes-with-bit7',[0,MAKER,0,MODEL,0x02,0xFF,0x80,0x10,0x00,0x00])

# --- seven_bit_codec: raw bytes
for n in (0,1,7,8,4096,4097,3*4096+5):
    put('seven_bit_codec','bytes-%d'%n,[rnd.randrange(256) for _ in range(n)])
put('seven_bit_codec','all-ff',[0xFF]*22)

# --- image_loader: [limit][flags] + contents
put('image_loader','fits',[2,0]+[rnd.randrange(256) for _ in range(100)])
put('image_loader','one-byte-too-large',[1,0]+[rnd.randrange(256) for _ in range(50)])
put('image_loader','wrong-digest',[2,1]+[rnd.randrange(256) for _ in range(64)])
put('image_loader','empty',[2,0])
put('image_loader','past-the-chunk',[3,2]+[rnd.randrange(256) for _ in range(10)])
put('image_loader','no-limit',[0xFF,0]+[0x7F]*33)

# --- option_parsers: NUL-separated arguments
def args(*a): return list('\0'.join(a).encode())
put('option_parsers','device-cmd',args('--verbose','--resources','images','--device-cmd','mivo-device-sim','--stdio','--log'))
put('option_parsers','ports',args('--in','0','--out','Port Name'))
put('option_parsers','list-help-version',args('--list','--help','--version','-h','-v'))
put('option_parsers','history',args('--history','--history','--list','--json'))
put('option_parsers','sim-faults',args('--stdio','--status','255','--on','packet@3','--silent','erase@0x23000','--late','finish','--drop-replies','3:2','--drop-replies','7','--reply-delay','20','--noise','--baud','31250','--exit-after-packets','5','--exit-after-finish','--rom-out','rom.bin','--identity','1','--foreign-identity'))
put('option_parsers','sim-virtual',args('--virtual','My Port','--log'))
put('option_parsers','bad-values',args('--stdio','--status','0x','--baud','99999999999999999999','--identity','-2','--in'))
