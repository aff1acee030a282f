"""What the fake platform serves and what runs leave behind, shared by the
cases of several subjects: the platform's hosts, article pages, clips and
video answers, an account's start page, the record of an archive."""
import json
import os
import struct
import zlib


UA = ("Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/53.0.2785.116 Safari/537.36 QBCore/4.0.1301.400 QQBrowser/9.0.2524.400 "
      "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/53.0.2875.116 Safari/537.36 NetType/WIFI MicroMessenger/7.0.5 WindowsWechat")
PROMPT = "Quenvar提示你，请输入文章链接："
MP = "mp.weixin.qq.com"
RES = "res.wx.qq.com"
VIDEO_HOST = "mpvideo.qpic.cn"
VID_A = "wxv_" + "A" * 19
VID_B = "wxv_" + "B" * 19
INFO = "/mp/videoplayer?action=get_mp_video_play_url&preview=0&vid="
MARCH_6 = "1614963600"  # 2021-03-06 in Asia/Shanghai
MARCH_5 = "1614877200"  # 2021-03-05 in Asia/Shanghai


def page(title, ct, extra="", saved=False):
    """An article page; with saved=True, the same page as wxsave writes it."""
    src = "src" if saved else "data-src"
    res = "https://" + RES if saved else "//" + RES
    return (f"<html><head><link rel=\"stylesheet\" href=\"{res}/mmbizwap/a.css\">"
            f"<script src=\"https://{RES}/kept.js\"></script></head>\n<body>\n"
            f"<script>\nvar msg_title = '{title}'.html(false);\nvar ct = \"{ct}\";\n</script>\n"
            f"<img {src}=\"https://mmbiz.qpic.cn/p.png\">\n{extra}\n</body></html>")


def voices(*ids):
    return "<script>var voices = [" + ",".join('{"voice_id":"%s"}' % i for i in ids) + "];</script>"


def anchors(*links):
    return "\n".join(f'<p><a class="link" href="{link}">article</a></p>' for link in links)


def answer(url, title):
    return {"body": json.dumps({"base_resp": {"ret": 0}, "url_info": [{"url": url}, {"url": "ignored"}],
                                "title": title}), "content_type": "application/json"}


def solid_png(rgb, width=64, height=32):
    """A PNG of one colour, as the platform's image servers would send."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def start_and_article_with_media(c, **video):
    """Routes of a start page that links article A, whose clip a1 and
    video V (the answer `video`) are to be downloaded."""
    c.route(MP + "/s?__biz=START", body=page("Start", MARCH_6, anchors(f"https://{MP}/s?__biz=A")))
    c.route(MP + "/s?__biz=A", body=page("A", MARCH_6, voices("a1") + VID_A))
    c.route(RES + "/voice/getvoice?mediaid=a1", body="clip")
    c.route(MP + INFO + VID_A, **answer(f"https://{VIDEO_HOST}/a.mp4", "V"))
    c.route(VIDEO_HOST + "/a.mp4", **video)


ARCHIVE = ["--archive", "saved.jsonl"]
BIZ_START = f"https://{MP}/s?__biz=S&mid=1&idx=1&sn=s1"


def record_of(work, name="saved.jsonl"):
    """The record's lines as objects; each must end in a line feed."""
    path = os.path.join(work, name)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        data = f.read()
    assert data == b"" or data.endswith(b"\n"), data[-80:]
    return [json.loads(line) for line in data.decode("utf-8").splitlines()]


def stamps(work):
    """Each file's inode and modification time: what a rewrite would change."""
    return {n: (os.stat(os.path.join(work, n)).st_ino, os.stat(os.path.join(work, n)).st_mtime_ns)
            for n in sorted(os.listdir(work))}


def account(c, links, video=None):
    """A start page on the account's link form, linking `links` (name: (title,
    ct, extra)), each at /s?__biz=NAME&mid=1&idx=1&sn=name&scene=21. Article A, when
    listed, has the clip a1 and the video VID_A."""
    hrefs = []
    for name, (title, ct, extra) in links.items():
        c.route(f"{MP}/s?__biz={name}&mid=1&idx=1&sn={name.lower()}&scene=21", body=page(title, ct, extra))
        hrefs.append(f"https://{MP}/s?__biz={name}&amp;mid=1&amp;idx=1&amp;sn={name.lower()}&amp;scene=21")
    c.route(MP + "/s?__biz=S&mid=1&idx=1&sn=s1", body=page("Start", MARCH_6, anchors(*hrefs)))
    c.route(RES + "/voice/getvoice?mediaid=a1", body="clip a1")
    c.route(MP + INFO + VID_A, **answer(f"https://{VIDEO_HOST}/a.mp4", "Video A"))
    c.route(VIDEO_HOST + "/a.mp4", **(video or {"size": 300000, "fill": "a"}))


A_PAGE = ("Alpha 春", MARCH_6, voices("a1") + f"<p>{VID_A}</p>")
B_PAGE = ("Beta", MARCH_5, "<p>no media</p>")


def saved_account(c):
    """Articles A (a clip and a video) and B, and the start page, saved with the
    record in a fresh working directory: that directory and the run."""
    account(c, {"A": A_PAGE, "B": B_PAGE})
    c.serve()
    work = c.work_dir()
    first = c.run(BIZ_START, args=ARCHIVE, work=work)
    c.equal("first: exit status", first.status, 0)
    return work, first


WALL_PAGE = ('<!DOCTYPE html><html><head><meta charset="utf-8"><title>环境异常</title>'
             '<script>var msgs = {deleted: "该内容已被发布者删除"};</script></head><body>\n'
             '<div class="weui-msg"><div class="weui-msg__text-area"><h2 class="weui-msg__title">环境异常</h2>\n'
             '<p class="weui-msg__desc">当前环境异常，完成验证后即可继续访问。</p></div>\n'
             '<div class="weui-msg__opr-area"><a class="weui-btn weui-btn_primary" href="javascript:;">去验证</a>'
             '</div></div>\n</body></html>')


def article_gaps(requests):
    """The gaps between the article page requests (paths /s?...) of a run, in seconds."""
    pages = [r for r in requests if r["target"].startswith("/s?")]
    return [round(b["time"] - a["time"], 3) for a, b in zip(pages, pages[1:])]
