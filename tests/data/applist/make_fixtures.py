#!/usr/bin/env python3
"""Writes the application-list fixtures of this folder: good and broken
bitmap and icon files, farm replies that carry them as hex, the same names in
Big5 and GBK, and language files with both character sets. Run it from
anywhere; it writes beside itself. The files are kept in the tree, so the
tests do not need it."""
import os
import struct

D = os.path.dirname(os.path.abspath(__file__))
def w(name, data):
    with open(os.path.join(D,name),'wb') as f: f.write(data)

def stride(w_,bpp): return (w_*bpp+31)//32*4

def bmp(width,height,bpp,header='info',compression=0,palette=None,clr_used=None,masks=None,pixels=None,offbits=None,planes=1):
    h=abs(height)
    rows=pixels if pixels is not None else bytes((i*7+3)&0xff for i in range(stride(width,bpp)*h))
    if header=='core':
        dib=struct.pack('<IHHHH',12,width,height,planes,bpp)
        pal=b''.join(struct.pack('<BBB',*c) for c in (palette or []))
    else:
        size={'info':40,'v5':124}[header]
        n=len(palette or [])
        dib=struct.pack('<IiiHHIIiiII',size,width,height,planes,bpp,compression,len(rows),2835,2835,n if clr_used is None else clr_used,0)
        if header=='v5':
            m=masks or (0,0,0)
            dib+=struct.pack('<IIII',m[0],m[1],m[2],0xff000000 if bpp==32 else 0)+b'BGRs'+bytes(36)+bytes(12)+struct.pack('<IIII',4,0,0,0)
            assert len(dib)==124
        elif masks: dib+=struct.pack('<III',*masks)
        pal=b''.join(struct.pack('<BBBB',*c,0) for c in (palette or []))
    off=14+len(dib)+len(pal) if offbits is None else offbits
    body=dib+pal+rows
    return b'BM'+struct.pack('<IHHI',14+len(body),0,0,off)+body

def icoimg(width,height,bpp,clr_used=0,dib_height=None,planes=1,compression=0):
    n=(1<<bpp) if bpp<=8 else 0
    if clr_used: n=clr_used
    pal=b''.join(struct.pack('<BBBB',(i*37)&255,(i*91)&255,(i*13)&255,0) for i in range(n if bpp<=8 else 0))
    xor=bytes((i*5+1)&0xff for i in range(stride(width,bpp)*height))
    andm=bytes(stride(width,1)*height)
    dib=struct.pack('<IiiHHIIiiII',40,width,(2*height) if dib_height is None else dib_height,planes,bpp,compression,len(xor)+len(andm),0,0,clr_used,0)
    return dib+pal+xor+andm

def ico(images,type_=1,entries=None):
    """images: list of (dirw,dirh,bpp,bytes)"""
    count=len(images)
    off=6+16*count
    d=struct.pack('<HHH',0,type_,count)
    data=b''
    for i,(dw,dh,bpp,img) in enumerate(images):
        e=entries[i] if entries and i<len(entries) and entries[i] else {}
        d+=struct.pack('<BBBBHHII',dw&255,dh&255,0,0,1,bpp,e.get('size',len(img)),e.get('offset',off+len(data)))
        data+=img
    return d+data

png=b'\x89PNG\r\n\x1a\n'+bytes(40)
pal16=[((i*16)&255,(255-i*16)&255,(i*8)&255) for i in range(16)]
# good images
w('images/app24.bmp', bmp(32,32,24))
w('images/core4.bmp', bmp(8,8,4,header='core',palette=pal16))
w('images/topdown-v5.bmp', bmp(16,-16,32,header='v5',compression=3,masks=(0xff0000,0xff00,0xff)))
w('images/app.ico', ico([(16,16,8,icoimg(16,16,8)),(32,32,32,icoimg(32,32,32)),(0,0,32,png),(32,32,4,icoimg(32,32,4))]))
w('images/app16.ico', ico([(16,16,4,icoimg(16,16,4))]))
# broken bitmaps
good=bmp(32,32,24)
w('broken/bad-magic.bmp', b'MB'+good[2:])
w('broken/header-cut.bmp', good[:20])
w('broken/rows-cut.bmp', good[:-100])
w('broken/offbits-past-end.bmp', bmp(32,32,24,offbits=0xFFFFFFF0))
w('broken/offbits-inside-header.bmp', bmp(32,32,24,offbits=20))
w('broken/zero-width.bmp', bmp(0,32,24,pixels=b''))
w('broken/zero-height.bmp', bmp(32,0,24,pixels=b''))
w('broken/huge-width.bmp', bmp(0x7FFFFFFF,1,24,pixels=bytes(64)))
w('broken/huge-negative-height.bmp', bmp(4,-0x80000000,24,pixels=bytes(64)))
w('broken/palette-count-lies.bmp', bmp(4,4,8,palette=[(1,2,3)]*4,clr_used=100000))
w('broken/palette-past-rows.bmp', bmp(4,4,8,palette=[(1,2,3)]*256,offbits=14+40+16))
rle=bmp(4,4,8,compression=1,palette=[(1,2,3)]*256)
w('broken/run-length-cut.bmp', rle[:-8])
w('broken/unknown-header-size.bmp', b'BM'+struct.pack('<IHHI',100,0,0,80)+struct.pack('<I',64)+bytes(82))
w('broken/bit-count-zero.bmp', bmp(4,4,0,pixels=bytes(16)))
w('broken/two-planes.bmp', bmp(4,4,24,planes=2))
# broken icons
img32=icoimg(32,32,32)
w('broken/one-byte.ico', b'\x00')
w('broken/zero-count.ico', struct.pack('<HHH',0,1,0))
w('broken/cursor.ico', ico([(32,32,32,img32)],type_=2))
w('broken/size-past-end.ico', ico([(32,32,32,img32)],entries=[{'size':len(img32)+1}]))
w('broken/offset-huge.ico', ico([(32,32,32,img32)],entries=[{'offset':0xFFFFFFF0}]))
w('broken/offset-in-directory.ico', ico([(32,32,32,img32)],entries=[{'offset':2}]))
w('broken/zero-size-entry.ico', ico([(32,32,32,img32)],entries=[{'size':0}]))
w('broken/image-cut.ico', ico([(32,32,32,img32[:-200])]))
w('broken/huge-width.ico', ico([(0,0,32,struct.pack('<i',40)+struct.pack('<i',0x40000000)+img32[8:])]))
w('broken/odd-height.ico', ico([(32,32,32,icoimg(32,32,32,dib_height=63))]))
w('broken/palette-count-lies.ico', ico([(16,16,8,icoimg(16,16,8,clr_used=1000))]))
w('broken/second-image-broken.ico', ico([(16,16,4,icoimg(16,16,4)),(32,32,32,img32[:40])]))
full=ico([(32,32,32,img32)])
w('broken/directory-cut.ico', full[:4]+struct.pack('<H',3)+full[6:6+16+8])
# well-formed pictures that the desktop does not draw
w('unsupported/run-length.bmp', rle)
w('unsupported/jpeg.bmp', bmp(4,4,0,compression=4,pixels=b'\xff\xd8\xff\xe0'+bytes(16)))
w('unsupported/wide.bmp', bmp(4097,1,1,palette=[(0,0,0),(255,255,255)]))
w('unsupported/png-only.ico', ico([(0,0,32,png)]))
w('unsupported/large.ico', ico([(0,0,1,icoimg(257,257,1))]))
w('unsupported/png-and-large.ico', ico([(0,0,32,png),(0,0,1,icoimg(16,300,1))]))
w('images/large-beside-small.ico', ico([(0,0,1,icoimg(257,257,1)),(16,16,4,icoimg(16,16,4))]))

# Replies, names and language files.
def hexof(p): return open(os.path.join(D,p),'rb').read().hex().upper()
def w(name, text, enc='ascii'):
    with open(os.path.join(D,name),'wb') as f: f.write(text.replace('\n','\r\n').encode(enc))

longname='N'*300
longurl='KEL://farm/'+'u'*3000
w('tree.ini', f"""[RESULT]
result=0
MsgID=0
[ServerSetting]
CHARSET=1033
BulletinShow=1
[dirList]
1=dir_null
2=DIR_tools
3=DIR_ghost
4=DIR_empty
[DIR_NULL]
applist=APPLIST_NULL
[APPLIST_NULL]
1=APP_notepad
2=APP_missing
[DIR_tools]
applist=APPLIST_tools
ID=tools
Name=Tools
Desc=Small tools
[APPLIST_tools]
1=APP_calc
2=APP_notepad
[DIR_empty]
applist=APPLIST_none
ID=empty
Name=Empty
[APP_notepad]
app_id=notepad
Name=Notepad
App_Type_mode=2
description=Edits text
IsAutoLogin=1
URL=KEL://farm/notepad
Ico_Name=notepad.ico
Ico={hexof('images/app24.bmp')}
IcoIco={hexof('images/app.ico').lower()}
AppOpenFileTypes=txt,log
[APP_calc]
app_id=calc
Name={longname}
App_Type_mode=x
IsAutoLogin=
URL={longurl}
Ico=A
IcoIco=
""")

# Names in both encodings, line by line the same words.
trad=['應用程式','記事本','說明檔案','資料夾','網路連線','為','發','裡','著','Word 2010 文書']
simp=['应用程式','记事本','说明档案','资料夹','网路连线','为','发','里','着','Word 2010 文书']
w('names-big5.txt','\n'.join(trad)+'\n','cp950')
w('names-gbk.txt','\n'.join(simp)+'\n','gbk')

def reply(charset_lines, enc, folder, fdesc, app, adesc, appid, iconame, url, types):
    return f"""[RESULT]
result=0
{charset_lines}[dirList]
1=DIR_f
[DIR_f]
applist=APPLIST_f
ID=f
Name={folder}
Desc={fdesc}
[APPLIST_f]
1=APP_a
[APP_a]
app_id={appid}
Name={app}
description={adesc}
Ico_Name={iconame}
URL={url}
AppOpenFileTypes={types}
"""
w('big5.ini', reply("[ServerSetting]\nCHARSET=1028\n",'cp950','應用程式','常用工具','記事本','編輯文字','記事本','記事本.ico','KEL://農場/記事本','文書'),'cp950')
# No [ServerSetting]: the farm's texts count as GBK.
w('gbk.ini', reply("",'gbk','应用程式','常用工具','记事本','编辑文字','记事本','记事本.ico','KEL://农场/记事本','文书'),'gbk')

w('lang/Resource.ini', """[LanguageStyle]
2052=Simplified
1028=Traditional
1033=English
[DefaultLanguage]
LG=English
[Simplified]
IniPath=Simplified.ini
[Traditional]
IniPath=Traditional.ini
[English]
IniPath=English.ini
""")
w('lang/Simplified.ini', "[FONT]\ncharset=2052\n")
w('lang/Traditional.ini', "[FONT]\ncharset=1028\n")
w('lang/English.ini', "[FONT]\nName=Tahoma\n")
