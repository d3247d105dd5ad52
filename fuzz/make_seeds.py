#!/usr/bin/env python3
"""Writes the seed corpus under corpus/<harness>/ (run from fuzz/). The seeds
take the shapes of the program's own writers and of the fake directory's
answers, with a few broken ones beside them; the DER seeds are made with the
openssl command. Found inputs are added by hand
beside them (see README.md) and are not rewritten here."""
import base64, json, os, subprocess, tempfile, hashlib

def b64u(b): return base64.urlsafe_b64encode(b).rstrip(b"=").decode()
def b64(b): return base64.b64encode(b).decode()
def js(v): return json.dumps(v, separators=(",", ":"), sort_keys=True).encode()

seeds = {}
def add(h, name, data):
    seeds.setdefault(h, []).append((name, data if isinstance(data, bytes) else data.encode()))

def run(*a, inp=None):
    return subprocess.run(a, input=inp, check=True, capture_output=True).stdout

tmp = tempfile.mkdtemp()
def t(n): return os.path.join(tmp, n)

# P-256 keys and a self-signed certificate, as the chip and key fixtures use.
run("openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", t("k.pem"))
keyder = run("openssl", "ec", "-in", t("k.pem"), "-outform", "DER")
spki = run("openssl", "ec", "-in", t("k.pem"), "-pubout", "-outform", "DER")
run("openssl", "req", "-new", "-x509", "-key", t("k.pem"), "-subj", "/C=UT/CN=CSCA Utopia", "-days", "3650",
    "-out", t("c.pem"))
certder = run("openssl", "x509", "-in", t("c.pem"), "-outform", "DER")

LOC = "0123456789abcdef"
ENTRY = "00000000-0000-4000-8000-000000000001"
AT = "2025-05-01T12:00:00Z"
EV = "ev_" + "0123456789abcdef" * 2

# --- directory: endpoint byte, status byte, Retry-After byte, body.
def dir_seed(endpoint, status_index, body, retry=0):
    return bytes([endpoint, status_index, retry]) + (body if isinstance(body, bytes) else js(body))
roster = {"version": 1, "locator": LOC, "root_public_key": b64u(spki), "prev_hash": None, "signed_at": AT,
          "entries": [{"id": ENTRY, "kind": "mac", "public_key": b64u(spki), "label": "This Mac", "added_at": AT}]}
signed = {"roster": roster, "signature": b64u(bytes(64)), "signed_by": ENTRY}
bodies = [
    (0, {"mark": {"locator": LOC, "public_key": b64u(spki), "created_at": AT, "label": "Ada", "list_version": 1}}),
    (1, {"versions": [signed], "admissions": []}),
    (2, {"versions": [signed]}),
    (3, {"versions": [signed], "head": 1, "holds": []}),
    (4, {"version": 3}),
    (5, {"devices": [{"entry_id": ENTRY, "kind": "mac", "label": "This Mac", "custody": {"class": "hardware"}}],
         "version": 1}),
    (7, {"entry_id": ENTRY, "statement": None, "custody": {"class": "software", "reason": "no-attestation"}}),
    (8, {"hold": {"id": "hold_1", "version": 2, "hash": b64u(bytes(32)), "settles_at": AT}}),
    (9, {"rotations": [{"id": "rot_1", "locator": LOC, "new_key": b64u(spki), "created_at": AT}]}),
    (10, {"version": 4}),
    (11, {"keys": [{"entry_id": ENTRY, "wrapping_key": b64u(spki), "signature": b64u(bytes(64))}]}),
    (12, {"keys": []}),
    (13, {"challenge": "c_" + "ab" * 16}),
    (14, {"offer_id": "off_1", "bundle": {}, "expires_at": AT}),
    (15, {"status": "claimed", "claimer_key": b64u(spki)}),
    (16, {"status": "waiting"}),
    (17, {"status": "ok"}),
    (18, {"marks": [{"locator": LOC, "public_key": b64u(spki), "label": "Ada", "created_at": AT}], "next": None}),
    (18, {"marks": [], "next": "cursor-2"}),
]
for i, (endpoint, body) in enumerate(bodies):
    add("directory", f"answer-{i:02d}", dir_seed(endpoint, 0, body))
for i, (status, body) in enumerate([(3, {"error": "bad request"}), (6, {"error": "not found", "code": "not-found"}),
                                    (7, {"error": "conflict", "code": "held", "detail": {"hold_id": "hold_1",
                                         "settles_at": AT, "server_time": AT}}),
                                    (10, {"error": "slow down"}), (11, b"<html>oops</html>"), (0, b""),
                                    (0, b"[]"), (0, b"{\"mark\":null}"), (0, b"{")]):
    add("directory", f"refusal-{i:02d}", dir_seed(i * 2, status, body, retry=3 if status == 10 else 0))

# --- relay: request byte, status byte, Retry-After byte, body.
sealed = {"v": 1, "alg": "p256-ecdh-aesgcm", "recipients": [{"id": "r1", "ephemeral": b64u(spki), "wrapped": b64u(bytes(48))}],
          "iv": b64u(bytes(12)), "ciphertext": b64u(bytes(40)), "sealed_at": AT}
record = {"id": ENTRY, "version": 2, "kind": "item", "sealed": sealed, "head_hash": None}
relay_bodies = [
    (0, {"keys": [{"entry_id": ENTRY, "wrapping_key": b64u(spki), "signed_at": AT, "signature": b64u(bytes(64))}]}),
    (1, {"blobs": [{"id": ENTRY, "version": 2, "updated_at": AT, "deleted": False}]}),
    (1, {"blobs": [{"id": ENTRY, "version": 3, "updated_at": AT, "deleted": 1,
                    "provenance": {"entry_id": ENTRY, "signature": b64u(bytes(64)), "hash": b64u(bytes(32))}}]}),
    (2, {"id": ENTRY, "version": 2, "updated_at": AT, "payload": json.dumps(record)}),
    (3, {"id": ENTRY, "version": 2, "updated_at": AT, "payload": json.dumps(record)}),
    (2, b"null"), (1, {"blobs": "none"}), (0, {"keys": [1, 2, 3]}),
]
for i, (req, body) in enumerate(relay_bodies):
    add("relay", f"answer-{i:02d}", bytes([req, 0, 0]) + (body if isinstance(body, bytes) else js(body)))
add("relay", "refused", bytes([2, 6, 0]) + js({"error": "not found"}))

# --- vault records, item and index JSON, recovery kits.
vault_record = {"id": ENTRY, "version": 1, "sealed": sealed, "headHash": None}
add("vault_record", "record", js(vault_record))
add("vault_record", "record-head", js(dict(vault_record, headHash=b64(bytes(32)))))
add("vault_record", "not-object", b"[1]")
add("vault_record", "empty", b"")
item = {"id": ENTRY, "kind": "passport", "title": "Passport", "issuer": "Utopia", "issuedAt": AT, "expiresAt": AT,
        "createdAt": AT, "updatedAt": AT,
        "fields": [{"id": ENTRY, "key": "surname", "label": "Surname", "value": {"text": "ERIKSSON"},
                    "provenance": {"chipVerified": {"issuer": "UTO"}}, "disclosed": False},
                   {"id": ENTRY, "key": "birth", "label": "Date of birth", "value": {"date": AT},
                    "provenance": "selfEntered", "disclosed": True},
                   {"id": ENTRY, "key": "height", "label": "Height", "value": {"number": 1.8},
                    "provenance": "selfEntered", "disclosed": False},
                   {"id": ENTRY, "key": "photo", "label": "Photo",
                    "value": {"attachment": {"id": ENTRY, "filename": "face.jpg", "mimeType": "image/jpeg",
                                             "byteCount": 1200}}, "provenance": "selfCaptured", "disclosed": False}],
        "credential": None}
add("item_json", "item", js(item))
add("item_json", "attachment", js({"id": ENTRY, "filename": "face.jpg", "mimeType": "image/jpeg", "byteCount": 12}))
add("item_json", "sealed", js(sealed))
add("item_json", "index", js({"summaries": [{"id": ENTRY, "kind": "passport", "title": "Passport",
                                             "updatedAt": AT, "version": 1}],
                              "tombstones": [{"id": ENTRY, "version": 2, "deletedAt": AT}], "updatedAt": AT}))
add("item_json", "index-empty", js({"summaries": [], "tombstones": [], "updatedAt": AT}))
add("item_json", "deep", b"[" * 600 + b"]" * 600)
add("item_json", "big-number", b'{"byteCount":1e309}')
kit = {"format": "velmora.recovery/v2", "locator": LOC, "entry_id": ENTRY, "signing_public_key": b64u(spki),
       "wrapping_public_key": b64u(spki),
       "kdf": {"name": "pbkdf2", "hash": "sha256", "iterations": 600000, "salt": b64u(bytes(16))},
       "iv": b64u(bytes(12)), "sealed": b64u(bytes(80)), "created_at": AT}
add("recovery_kit", "kit-v2", js(kit))
add("recovery_kit", "kit-v2-head", js(dict(kit, head_version=3, head_hash=b64u(bytes(32)))))
add("recovery_kit", "kit-v1", js(dict(kit, format="velmora.recovery/v1", kdf=dict(kit["kdf"], iterations=310000))))
add("recovery_kit", "kit-half-head", js(dict(kit, head_version=3)))
add("recovery_kit", "kit-weak", js(dict(kit, kdf=dict(kit["kdf"], iterations=1))))
add("recovery_kit", "not-a-kit", b'{"format":1}')
add("recovery_kit", "text", b"seven words are not a file")

# --- update manifests (signed by the harness).
man = {"version": "1.4.0", "url": "https://updates.velmora.example/mac/Velmora-1.4.0.tar.gz",
       "sha256": "ab" * 32, "issued_at": "2025-06-01T00:00:00Z", "notes": "Fixes."}
add("update_manifest", "offer", js(man))
add("update_manifest", "next-key", js(dict(man, next_key=b64(bytes(range(32))))))
add("update_manifest", "older", js(dict(man, version="1.2.9")))
add("update_manifest", "replayed", js(dict(man, issued_at="2025-05-01T12:00:00Z")))
add("update_manifest", "foreign", js(dict(man, url="https://elsewhere.example/x.tar.gz")))
add("update_manifest", "no-hash", js({k: v for k, v in man.items() if k != "sha256"}))
add("update_manifest", "local", js(dict(man, url="http://127.0.0.1:8080/mac/x.tar.gz")))
add("update_manifest", "signature-text", b64(bytes(64)).encode())

# --- notice payloads and notice reads.
for k in ["ask", "escrow_task", "escrow_outcome", "device_added", "device_removed", "change_waiting",
          "kit_change", "device_acted", "answer_received", "ask_expired"]:
    add("notice_payload", f"payload-{k}", js({"aps": {"alert": {"title": "Velmora"}}, "vm": {"v": 1, "ev": EV, "k": k}}))
add("notice_payload", "payload-v2", js({"vm": {"v": 2, "ev": EV, "k": "ask"}}))
notice = {"kind": "ask", "asker_locator": "fedcba9876543210", "subject_locator": LOC, "content_hash": b64u(bytes(32)),
          "signed_at": AT, "expires_at": "2025-05-08T12:00:00Z"}
add("notice_payload", "read-ask", js({"kind": "ask", "state": "needs_you", "at": AT, "asker_locator": "fedcba9876543210",
                                      "notice": notice, "notice_signature": b64u(bytes(64)), "signer_key": b64u(spki),
                                      "asker_chain": {"chain": [signed]}, "expires_at": "2025-05-08T12:00:00Z"}))
add("notice_payload", "read-document", js({"kind": "document", "state": "done", "document_code": "abcd-efgh-jkmn",
                                           "at": "2025-05-01T12:00:00.123Z"}))
add("notice_payload", "opened", js({"kind": "device_added", "at": AT, "detail": {"label": "iPhone"}}))

# --- signed-document records (the sixteen keys).
doc = {"format": "velmora.document/v1", "locator": LOC, "entry_id": ENTRY, "code": "abcd-efgh-jkmn-pqrs",
       "doc_sha256": "ab" * 32, "text_sha256": "cd" * 32, "text": "Lease of the flat\nRent: 900 a month",
       "title": "Lease", "pages": 2, "first_line": "Lease of the flat", "last_line": "Signatures",
       "presence": "biometry_current_set", "signed_at": AT, "domain": "velmora/document-sign/v1",
       "statement_b64url": b64u(b'["velmora/document-sign/v1"]'), "signature_b64url": b64u(bytes(64))}
add("signed_document", "record", js(doc))
add("signed_document", "record-der-signature", js(dict(doc, signature_b64url=b64u(bytes([0x30, 6, 2, 1, 1, 2, 1, 1])))))
add("signed_document", "pages-huge", js(dict(doc, pages=2**63 - 1)))
add("signed_document", "pages-float", js(dict(doc, pages=2.5)))
add("signed_document", "missing-key", js({k: v for k, v in doc.items() if k != "code"}))
add("signed_document", "unicode", js(dict(doc, title="L\u00e9ase \U0001F4DD", text="\u202e")))

# --- chip files.
def tlv(tag, value):
    n = len(value)
    if n < 0x80: ln = bytes([n])
    elif n < 0x100: ln = bytes([0x81, n])
    else: ln = bytes([0x82, n >> 8, n & 255])
    return tag + ln + value
mrz = b"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<L898902C36UTO7408122F1204159ZE184226B<<<<<10"
td1 = b"I<UTOD231458907<<<<<<<<<<<<<<<7408122F1204159UTO<<<<<<<<<<<6ERIKSSON<<ANNA<MARIA<<<<<<<<<<"
add("chip_dg1", "td3", tlv(b"\x61", tlv(b"\x5f\x1f", mrz)))
add("chip_dg1", "td1", tlv(b"\x61", tlv(b"\x5f\x1f", td1)))
add("chip_dg1", "bad-check-digit", tlv(b"\x61", tlv(b"\x5f\x1f", mrz[:-1] + b"1")))
add("chip_dg1", "short", tlv(b"\x61", tlv(b"\x5f\x1f", mrz[:40])))
add("chip_dg1", "truncated", tlv(b"\x61", tlv(b"\x5f\x1f", mrz))[:30])
jpeg = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9"
jp2 = b"\x00\x00\x00\x0cjP  \r\n\x87\n" + bytes(20)
def dg2(image):
    bio = tlv(b"\x5f\x2e", b"FAC\x00010\x00" + bytes(20) + image)
    return tlv(b"\x75", tlv(b"\x7f\x61", tlv(b"\x02", b"\x01") + tlv(b"\x7f\x60", tlv(b"\xa1", tlv(b"\x80", b"\x01\x01")) + bio)))
add("chip_dg2", "jpeg", dg2(jpeg))
add("chip_dg2", "jpeg2000", dg2(jp2))
add("chip_dg2", "unknown", dg2(b"GIF89a" + bytes(10)))
add("chip_dg2", "7f2e", tlv(b"\x75", tlv(b"\x7f\x61", tlv(b"\x7f\x60", tlv(b"\x7f\x2e", jpeg)))))
add("chip_dg2", "truncated", dg2(jpeg)[:25])
com = tlv(b"\x60", tlv(b"\x5f\x01", b"0107") + tlv(b"\x5f\x36", b"040000") + tlv(b"\x5c", b"\x61\x75\x6e"))
add("chip_tlv", "ef-com", com)
add("chip_tlv", "long-form", tlv(b"\x30", bytes(300)))
add("chip_tlv", "indefinite", b"\x30\x80\x02\x01\x01\x00\x00")
add("chip_tlv", "length-too-long", b"\x30\x84\xff\xff\xff\xff\x00")
add("chip_tlv", "oid", tlv(b"\x06", bytes.fromhex("04007f0007020204020204")))
card_access = tlv(b"\x31", tlv(b"\x30", tlv(b"\x06", bytes.fromhex("04007f00070202040202")) + tlv(b"\x02", b"\x02") + tlv(b"\x02", b"\x0d")))
add("chip_tlv", "card-access", card_access)
add("chip_tlv", "certificate", certder)
add("chip_tlv", "nested", tlv(b"\x30", tlv(b"\x30", tlv(b"\x30", tlv(b"\x02", b"\x05")))))

# The security object: SignedData over an LDS security object, signed with
# the certificate above (SHA-256, with and without signed attributes).
def lds(groups):
    sha = tlv(b"\x30", tlv(b"\x06", bytes.fromhex("608648016503040201")))
    hashes = b"".join(tlv(b"\x30", tlv(b"\x02", bytes([g])) + tlv(b"\x04", hashlib.sha256(bytes([g])).digest()))
                      for g in groups)
    return tlv(b"\x30", tlv(b"\x02", b"\x00") + sha + tlv(b"\x30", hashes))
for name, groups, extra in [("sod", [1, 2], []), ("sod-noattr", [1, 2, 14], ["-noattr"]), ("sod-one", [1], ["-nocerts"])]:
    open(t("lds"), "wb").write(lds(groups))
    cms = run("openssl", "cms", "-sign", "-binary", "-nodetach", "-in", t("lds"), "-signer", t("c.pem"),
              "-inkey", t("k.pem"), "-md", "sha256", "-econtent_type", "2.23.136.1.1.1", "-outform", "DER", *extra)
    add("chip_sod", name, tlv(b"\x77", cms))
    if name == "sod":
        add("chip_sod", "sod-untagged", cms)
        add("chip_sod", "sod-truncated", tlv(b"\x77", cms)[: len(cms) // 2])
        add("chip_tlv", "sod", tlv(b"\x77", cms))

# A master list: SignedData over CscaMasterList { version, SET OF Certificate }.
ml = tlv(b"\x30", tlv(b"\x02", b"\x00") + tlv(b"\x31", certder))
open(t("ml"), "wb").write(ml)
for name, extra in [("list", []), ("list-noattr", ["-noattr"])]:
    add("master_list", name, run("openssl", "cms", "-sign", "-binary", "-nodetach", "-in", t("ml"), "-signer", t("c.pem"),
                                 "-inkey", t("k.pem"), "-md", "sha256", "-econtent_type", "2.23.136.1.1.2",
                                 "-outform", "DER", *extra))
add("master_list", "content-only", ml)
add("master_list", "empty-set", tlv(b"\x30", tlv(b"\x02", b"\x00") + tlv(b"\x31", b"")))
add("master_list", "certificate", certder)

# --- stored files.
ident = {"locator": LOC, "rootPublicKey": b64(spki), "entryID": ENTRY.upper(), "kind": "mac", "joinedVia": "genesis",
         "rootIsThisDevice": True, "pin": {"version": 1, "hash": b64(bytes(32))},
         "chain": [{"roster": {"version": 1, "locator": LOC, "rootPublicKey": b64(spki),
                               "entries": [{"id": ENTRY.upper(), "kind": "mac", "publicKey": b64(spki),
                                            "label": "This Mac", "addedAt": AT}], "signedAt": AT},
                    "signature": b64(bytes(64)), "signedBy": b64(spki)}],
         "admissions": [], "deniedHolds": [], "unlanded": [], "foreignPins": {}, "localNames": {}}
add("stored_identity", "record", js(ident))
add("stored_identity", "record-trace", js(dict(ident, trace={"path": "M0 0L10 10", "width": 2.5})))
add("stored_identity", "record-hold", js(dict(ident, pendingHold={"id": "hold_1", "version": 2, "hash": b64(bytes(32))})))
add("stored_identity", "record-joined", js(dict(ident, joinedVia="join", rootIsThisDevice=False)))
add("stored_identity", "empty-object", b"{}")
add("stored_identity", "truncated", js(ident)[:100])
keyfile = {"accessible": "whenUnlockedThisDeviceOnly", "flags": 0, "privateKey": b64(keyder)}
add("stored_keys", "key", js(keyfile))
add("stored_keys", "key-presence", js(dict(keyfile, flags=1073741824)))
add("stored_keys", "key-no-flags", js({"privateKey": b64(keyder)}))
add("stored_keys", "not-p256", js(dict(keyfile, privateKey=b64(certder))))
add("stored_keys", "not-base64", js(dict(keyfile, privateKey="%%%")))
add("stored_keys", "empty", b"")
add("stored_defaults", "notify", js({"velmora.notify.sound": True, "velmora.notify.haptic": 0,
                                     "velmora.notify.detail": "full", "velmora.notify.titles": "yes",
                                     "velmora.notify.live": 1.5}))
add("stored_defaults", "known", js({"velmora.notify.known.v1": [LOC, "FEDCBA9876543210", 7],
                                    "velmora.notify.labels.v1": {LOC: "Ada", "x": 1}}))
add("stored_defaults", "titles", js({"velmora.notify.titles.v1": {"abcd-efgh": "Lease"}, "velmora.notify.titles": True}))
add("stored_defaults", "typed", js({"n": 9.3e18, "i": -9223372036854775808, "s": "42", "b": "TRUE", "l": [1, "a", 2.5, True],
                                    "d": {"a": {"nested": 1}, "b": [1]}}))
add("stored_defaults", "not-object", b"[1,2]")
add("stored_defaults", "empty", b"")
add("stored_contact_labels", "labels", js({"contacts": {b64u(hashlib.sha256(spki).digest()): {"label": "Ada", "dealtWith": True,
                                                                                                 "ref": b64u(bytes(16))}}}))
add("stored_contact_labels", "labels-partial", js({"contacts": {"a": {"label": 5}, "b": {"dealtWith": "yes"}}}))
add("stored_contact_labels", "foreign", js({"version": 9}))
add("stored_contact_labels", "empty", b"")
pending = {"req_1": {"requestID": "req_1", "subject": LOC, "code": "abcd-efgh", "askedAt": 1746100800.5,
                     "eventID": EV, "lines": [{"text": "Lease of the flat", "conf": 0.92}]}}
add("stored_pending_checks", "entries", js(pending))
add("stored_pending_checks", "old", js({"req_2": dict(pending["req_1"], requestID="req_2", askedAt=0)}))
add("stored_pending_checks", "wrong-key", js({"req_9": pending["req_1"]}))
add("stored_pending_checks", "bad-entry", js({"req_1": {"requestID": 1}}))
add("stored_pending_checks", "not-object", b"\"x\"")
notes = {"requests": [{"id": "n1", "title": "A request", "body": "Ada asks", "category": "ask", "sound": True,
                       "time_sensitive": False, "deliver_at": 1746100800, "user_info": {"vm": {"v": 1, "ev": EV, "k": "ask"}}}]}
add("stored_notifications", "requests", js(notes))
add("stored_notifications", "due-later", js({"requests": [dict(notes["requests"][0], deliver_at=1e300)]}))
add("stored_notifications", "bad-request", js({"requests": [{"id": 5}, None]}))
add("stored_notifications", "empty", b"")

# --- the engine's search: width, height, padding, crop, then pixels.
add("engine_search", "grey", bytes([31, 31, 0, 0]) + bytes([128, 128, 128, 255]))
add("engine_search", "stripes", bytes([63, 63, 1, 0]) + bytes([0, 0, 0, 255] * 5 + [255, 255, 255, 255] * 5))
add("engine_search", "crop", bytes([99, 79, 2, 0x35]) + bytes(range(256)))
add("engine_search", "one-pixel", bytes([0, 0, 0, 0, 9]))
add("engine_search", "checker", bytes([127, 127, 0, 0]) + (bytes([0] * 32 + [255] * 32)) * 4)

for h, files in seeds.items():
    folder = os.path.join("corpus", h)
    os.makedirs(folder, exist_ok=True)
    for name, data in files:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
print({h: len(f) for h, f in seeds.items()})
