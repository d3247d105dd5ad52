// Comparing one photographed page with a signed text of three full pages
// (60 lines of 60 characters each) when the camera read 60 lines, some of
// them misread: the work the document check does before it shows a verdict.
// Goal: under 100 ms.
//
// Stamping a signed ten-page A4 text PDF: every page redrawn, the last one
// measured, the card and the stamp lines drawn. Goal: under 500 ms on one
// core.
//
// Checking one printed page of a signed lease: the page's turn, tilt and
// writing found, the page read once in the model of its writing and each
// unsure word again in the writing found where it stands, its ink gathered,
// and the whole judged against the four signed pages. A person holds the
// phone and waits for this, so it is timed by the clock on the wall, on a
// 200 dpi scan and on a phone's photograph, in English and in Russian, beside
// one plain English pass of the recogniser over the same page. Goal: an
// English page within 1.5 times that one pass, on one core
// (OMP_THREAD_LIMIT=1 taskset -c 0).
//
// Measured on one core of a machine loaded by other work (load about 9 on 8
// cores; medians of 6, wall clock, ms), the lease's deposit page:
//                         one plain pass   read and judged   ratio
//   English, scanned            256              325          1.27
//   English, photographed       260              369          1.42
//   Russian, scanned            286              392          1.37
//   Russian, photographed       293              433          1.48
// Before each line was read in its own writing, the same check took 261 and
// 268 ms in English and 1,052 and 2,412 ms in Russian (scanned,
// photographed), beside one plain pass of 248 to 282 ms: the Russian page
// was read whole again in Cyrillic, and ink no line held was not looked at.
//
// The signing's own stamped page (the lease's last page with the scan card,
// code line and check line), warm, on one core (OMP_THREAD_LIMIT=1
// taskset -c 7, the machine's other cores busy with other work), medians
// of three runs of three, wall clock, ms. On this machine the same binary
// moves by up to a third from run to run when the other cores are busy:
// measured with the page set grey once, alternating run by run with the
// build before it, whose figures moved as much either way (English scan
// 663, Thai scan 820), so the counts below tell the change, not these.
// Goal: the whole check within 1.5 times one plain pass, for scans and
// photographs in English and Thai. None reaches it.
//                          one plain pass   whole check   ratio   reads
//   English, scanned             197             496        2.5    Signed.
//   English, photographed        245             844        3.4    Signed.
//   English, on a desk           303             648        2.1    Signed.
//   beside Thai, scanned         226             649        2.9    Signed.
//   beside Thai, photographed    244            1202        4.9    Signed.
//   beside Thai, on a desk       265             989        3.7    Signed.
//   Thai, scanned                187             944        5.0    Partly checked.
//   Thai, photographed           216            1705        7.9    Signed.
//   Thai, on a desk              241            1330        5.5    Signed.
// With the detection handed its page set one bit a pixel and the stamp's
// footer not read again where the page's reading read it as printed, two
// rounds each way, alternating with the build before (before -> after,
// ms): English scanned 679, 598 -> 447, 533; photographed 1185, 1137 ->
// 768, 940; Thai scanned 741, 717 -> 718, 812; photographed 1377, 1396 ->
// 1714, 1698, while one plain pass of the English scan, the same work
// either way, took from 188 to 306 in the same rounds: the clock cannot
// tell a change of a few per cent here. The counts below can (the Thai
// photograph's check 13,568 million instructions before, 13,047 after).
//
// Where the whole check goes beyond one plain pass (one check, timed step
// by step on the same core, ms):
//   Every page: looked for in the photograph 15 (a page cut out of one on
//   a desk 50); set grey (once: the page carries its grey from the search
//   to the reading and the crops), its ink found and evened 40-50; its
//   writing and turn told 55-90; the writing of the band at the top of its
//   print told 20-40.
//   English scan: read whole 180-245; the writings of its unsure words told
//   25 (four places) and those words read again 12; the stamp's lines read
//   again in English 77 (the page's reading misreads its small capitals;
//   its four runs of print were read one by one, 9 to 28 each, nearly all
//   of it the recogniser's own reading; now the footer, which the page's
//   reading reads as printed, is not read again); the card 10 (read in one
//   pass).
//   English photo: the turn read from strips 250 (the detection is all but
//   unsure of the page's turn; the strips at the page's top and foot read
//   the photograph's grain with the print), the tilt 35, read whole 210,
//   its unsure words' writings told 57 (five places) and the words read
//   again 59 (14 reads: the detection on a few words names other
//   writings, and each unsure word is read in each writing named),
//   the card 40 (no size reads it in one pass; the search reads it at the
//   second).
//   English on a desk: the turn read from strips 130 (the detection names
//   a half turn, unsurely), the card 40; the rest as the scan.
//   Beside Thai: as English, but its unsure words' writings told 45-70 and
//   the words read again 120-170 (26-28 reads, in Thai and in two or
//   three other writings the detection names on the stamp's and the
//   names' words); on a desk, two lines read again by the check 150.
//   Thai scan and desk photo: the detection names the page Latin and the
//   band at its top Thai, so the page is read whole in Thai 250-280; its
//   lines that run Latin into Thai letters (the stamp's) read again in
//   English 115, its Thai lines again alone at the page's scale, twice
//   (evened, in Thai's language and script models; as photographed)
//   165-200. The desk photo's turn is read from strips (530: the detection
//   is unsure of it, and the strips are read in English).
//   Thai photo: the detection names its top band Latin too, so it is read
//   in English (190, and kept: English holds the most of its words): the
//   turn from strips 360, its unsure words' writings told 100 and the words
//   read again 315 (37 reads), its Thai lines again alone twice 160.
//
// The same two scans counted by callgrind (instructions of one warm check,
// which repeat where the wall clock does not; millions). One plain pass:
// English 2,081, Thai 1,881.
//   English scan, 4,747 in all: read whole 1,975 and its unsure words again
//   95; the writing and turn told on the whole page 683, on the band at the
//   top of its print 199, where its unsure words stand 222 (four places);
//   the stamp's first line's three runs read again in English 459 (its
//   footer, which the page's reading reads as printed, is not); its ink
//   found (the mask, 403) and the page evened (132); looked for 226; the
//   card read 151.
//   Thai scan, 7,093 in all: read whole in Thai 2,462; five lines that may
//   be Latin again in English 992 (the stamp's three, and two Thai lines
//   whose English reading is not kept); its four Thai lines again alone,
//   twice each, 1,401; its unsure words again 223; the writing told on the
//   whole page about 575, on the band about 220, where unsure words stand
//   122; the card 154; the ink and evening as in English.
// A line read by the recogniser costs 150 to 250 of these, whatever asks
// for it; each of those reads decides something the page's reading has not
// settled (the Thai lines read in English are kept only when English reads
// them better, which is not known before they are read), so none was cut.
// Tesseract's detection thresholds the page and finds its lines and pieces
// as its reading does again, but keeps both inside the engine. Of the
// detection on the English page (851 alone), its thresholding took 225:
// the detection is now handed the page set one bit a pixel by the same
// split worked out the same way (56), and tells what it told of the grey,
// to the last bit of its confidences on every page the page program
// checks. The rest (lines and pictures looked for 300, pieces found 150,
// 25 of them classified at four turns 165) cannot be had from outside the
// engine. Told on the page scaled down the detection is not the same: it
// draws its 25 pieces from those it finds, and at 0.85, 0.75 or 0.7 of the
// scale it names the Thai page Cyrillic or Latin, surely or not, and the
// English page's turn with other confidences (at a half, upside down);
// on the places of unsure words, scaled, it names Arabic and Hebrew for
// Latin. Its band costs little but its classifying (147 of 222), the
// places nearly nothing else. Told within the page's reading
// (PSM_AUTO_OSD), it would weigh only the writings of the models read
// with, which are chosen from what it names: not measured.
// What was repeated outside it: the page was set grey four times (looked
// for, read, its stamp's and card's crops cut), now once and copied once
// for the recogniser (5,294 and 7,395 before); the detection's threshold,
// and the stamp's footer read again where the page had read it as printed
// (5,180 and 7,277 before those; every reading the same).
// Since: the greys of each image the detection is handed counted as whole
// numbers a word at a time, not each pixel as a double, and the page's
// grey copied out of what the page carries row by row and into the
// recogniser's image a word at a time (one warm check, before -> after,
// millions; every reading the same):
//                        whole check        one plain pass   ratio
//   English, scanned     4,744 ->  4,671        2,081        2.28 -> 2.24
//   Thai, scanned        7,088 ->  7,020        1,881        3.77 -> 3.73
//   Thai, photographed  13,041 -> 12,960        2,081        6.27 -> 6.23
// The clock was not read for these: with the other cores busy it moves
// by far more than a per cent or two.
// Looked at and not cut. No crop is read twice in one model by two paths:
// every reading and detection of a check logged by its image, box and model
// (15 on the English scan, 26 on the Thai scan, 79 on the Thai photograph),
// none repeats. On the Thai photograph and desk shot the sixteenths and the
// eighths read under 30 at every turn in English (the detection names the
// page Latin): every strip is read and the page keeps its turn. Looking
// for the page cost a scan 168 (132 of it the frame scaled down to look
// in), though the search gives up on a page that fills the frame (now
// told from the frame's edges: see below).
// Since: a page the detection, unsure of its turn, says runs across as it
// stands or upside down has its strips read at those two turns alone:
// unsure, the detection still tells the way the lines run. The sideways
// strips read 0 to 4.4 on the bench's photographs (a turn needs 30) and
// decided nothing. The photographs, one warm check (the three timed of the
// bench's four), millions; every outcome line of the page program the same.
// One plain pass here is the bench's own, counted on the same photograph
// (the mean of its four calls, each setting up its engine; in Thai, with
// the Thai model beside English), where the figure above was the English
// scan's:
//                        whole check        one plain pass   ratio
//   English, photographed 7,820 ->  7,465       2,748        2.85 -> 2.72
//   Thai, photographed   12,957 -> 12,329       2,217        5.84 -> 5.56
//                                      (beside 2,081 above:  6.23 -> 5.92)
// The English photograph's strips 2,219 -> 1,875 a check, the Thai one's
// 3,272 -> 2,674 (the mean of all four checks): the sideways ones read
// next to nothing, and cost little. What is left of the Thai one's strips
// is the page read at its two turns, a sixteenth and an eighth, in
// English, which reads the Thai print as nothing at either: the detection
// named the page Latin. The rest of the Thai photograph's check (the mean
// of all four, the first of which loads the models): read whole in
// English with its mending 6,819, of which its Thai words read again word
// by word in Thai 2,613; the detections 2,142 (the page, its top band 591,
// and each line's unsure words' places); its Thai lines read again alone
// twice 1,390; the verdict 991 (the card 479, the stamp's first line again
// in English 459); the page looked for 222.
// The scans' detection is sure of their turn: no strips are read there.
// Since: a frame whose edges hold no pixel darker than 217 is told to be
// all paper from those edges alone (its desk would be at least 216, the
// paper at most 255: too little between them for the search to go on),
// before it is scaled down to look in; any darker pixel there leaves it to
// the search as before, which then decides as it did. Warm checks (the
// three timed of the bench's four), millions; every outcome line of the
// page program the same as the runs of the two branches merged just before
// (each row as the branch whose change reaches it left it):
//                        whole check        one plain pass   ratio
//   English, scanned     4,672 ->  4,506        2,081        2.25 -> 2.17
//   Thai, scanned        7,419 ->  7,253        1,881        3.94 -> 3.86
// (the page looked for 226 -> 59 a check, the grey it carries all that is
// left; the Thai scan's 7,419 is today's, its check having grown since the
// 7,020 above). The photographs'
// shade and grain darken their edges, so they are likely still searched:
// not counted.
// Looked at and not cut. The stamp's first line, read again in English as
// three runs: 458 a check on the English scan, about 150 a run, nearly all
// of it the recogniser's own reading of a crop of a few words. Read as one
// run it is read otherwise (the small capitals beside the large figures
// taken for small letters, as noted where it is read): not measured here.
// Since: the stamp's first line is read again run by run only where the
// page's reading misread the run. That reading's words are shared out
// among the label, the code and the time in order, as many as each
// prints; a run whose words say what it prints keeps them, as the footer
// read as printed already did (a reading of another number of words, or
// one another model disputed, keeps none). And the band at the top of the
// print, where the detection tells nothing of it, is no longer told again
// at twice the size (for a word or two of small print, not for lines of
// it). Warm checks (the three timed of the bench's four), millions; every
// outcome line of the page program the same:
//                           whole check      first line again    band
//   beside Thai, scanned    5,451 ->  5,223     474 -> 244      203 -> 203
//   Thai, photographed     12,330 -> 11,654     459 -> 156      591 -> 219
// (the Thai photograph 5.56 -> 5.26 times its one plain pass of 2,217).
// Beside Thai names the page's reading reads the label and code as
// printed and a letter of another writing in the month: the time alone,
// the costliest of the three runs (244 of the 474), is read again. On
// the Thai photograph it reads a letter too many in the code: the code
// alone is. Its band at its own size tells nothing, and at
// twice the size named it Latin (which sets no model to read it in), for
// 372 of the 591. For a person: a run is taken as read only where the
// page's reading says what the stamp prints, which is what the whole line
// was already taken on when read so; a run printed otherwise is read so
// by no reading held to the rule, and is read again (a stamp of another
// time beside Thai names, its label and code read as printed, still never
// reads "Signed."). A page whose band only twice its size would tell is
// read first in the model it was named, then in the one that reads most
// of its words, where before it was read in the band's first.
// Not reached: the English scan's reading misreads all three runs
// ("pocument", a letter too many in the code's last group, "siaNep"), so
// all three are read again (458), and its band is told at its own size
// (200): its check is as it was (4,506, 2.17 times one plain pass). The
// English photograph's reading reads the line as printed, and its band is
// told at its own size: neither cut reaches it (7,466, 2.72).
// The card, looked at and not cut: a scan's is read in the reader's one
// pass at 1,000 pixels (151 a check, 128 of it the reader). On the
// photographs (461 flat, 479 Thai) that pass reads nothing (140), and the
// search at 1,250 reads it in its first attempt (259 to 275, twice the
// pass that reads a scan's), its patch drawn besides: the failed pass and
// the search's planning are the difference. A page cut out of a
// photograph on a desk could be searched first; a flat photograph fills
// its frame as a scan does, and nothing the check holds tells the two
// apart before the pass.
// The Thai photograph's Thai lines read again alone, twice: 1,389 a check,
// the same before and after (read so for what they read; not cut here).
// Since: the page's ink found in one pass. Leptonica evened the page into
// one copy, smoothed that into another and thresholded it: 403 a check on
// every page (evened 207, smoothed 167, thresholded 29). Now only its
// background map is Leptonica's (122), and the gain, the 3 by 3 sums and
// the threshold are taken together, rounded as Leptonica rounds them (79):
// 201, the same mask to the bit on every page the page program checks.
// And on a desk: the card of a page cut out of the photograph is searched
// first, so that the pass at 1,000 pixels that reads none there (135) is
// not made (the card 454 -> 296); the page cut out is turned to colour a
// pixel a word, not a byte (looked for and cut out 657 -> 619). Warm
// checks (the four of a run less the models' loading, over four),
// millions; every outcome line of the page program the same:
//                          whole check       one plain pass   ratio
//   English, scanned      4,511 ->  4,309        2,081        2.17 -> 2.07
//   English, photographed 7,469 ->  7,268        2,748        2.72 -> 2.64
//   English, on a desk    5,881 ->  5,481
//   Thai, scanned         7,257 ->  7,054        1,881        3.86 -> 3.75
//   Thai, photographed   11,661 -> 11,459        2,217        5.26 -> 5.17
// Looked at and not cut: the page evened for reading (Leptonica's contrast
// stretched tile by tile, 132 a pass, twice on a photograph it levels:
// 264); the photograph levelled (291 on the Thai one); the page looked for
// in a photograph (164, most of it the frame scaled down to look in) and
// cut out of one on a desk (274); the photograph turned grey (55: its
// loop written with a fixed step, the compiler at this build's
// optimisation still took its pixels one by one). The rest is OpenCV's or
// Leptonica's own work, which a rewrite would have to match to the bit.
// Since: the strips a page's turn is read from are read without the
// engine weighing each glyph's other candidates, which a strip's score
// never looks at (every strip scored the same), and a word read so surely
// that no reading could clear the bar to replace it is not read again in
// the other models found on the page (on the Thai photograph, สมชาย read
// 0.96 in Thai and then in Cyrillic and Arabic).
// Warm checks (the three timed of the bench's four), millions; every
// outcome line of the page program the same:
//                              whole check       strips         words again
//   English, photographed      7,468 ->  7,297  1,876 -> 1,705       -
//   beside Thai, photographed  8,516 ->  8,203  1,876 -> 1,705  1,665 -> 1,524
//   Thai, photographed        11,655 -> 11,305  2,674 -> 2,441  2,613 -> 2,496
//   Thai, scanned              7,253 ->  7,254       -               -
// (the Thai photograph 5.26 -> 5.10 times its one plain pass of 2,217;
// the Thai scan 3.86, as it was).
// Looked at and not cut, every reading of the Thai scan logged by image,
// box and model (30 lines read by the recogniser a check). Its two Thai
// lines read again in English (266 of the 991) are never kept there:
// English reads them 0.07 and 0.32, Thai 0.94 and 0.93, with no Latin
// letter or figure among the glyphs or the candidates Thai's model weighed.
// Not read in English, the scan's check fell to 6,988 (3.72), but in a
// looped Thai face the same holds of short pieces of lines Thai's model
// reads at 0.03 to 0.45, which English reads surer as a sign or a letter,
// so that they are left unread: taken as Thai instead, one of them moved a
// page's outcome (two places of unread ink became one), and that reading
// was put back. Nothing the Thai reading holds tells those from the scan's
// lines before English reads them, and a piece Thai reads 0.93 was read
// 0.92 in English. Its Thai lines read again alone, twice (1,400): each
// pair decides whether the line stands or is doubted; the first, in Thai's
// language and script models together, needs the script model for 2 of the
// check's 30 line reads, so it costs what the language model alone does.
// The verdict's two reads of the line the pair doubted (401) are of the
// page image's own crop, evened otherwise, and read it otherwise (ใจดี
// where the pair read ใจคี and ใจดคี). The candidates weighed for every
// glyph (455 a check) are kept with every reading that can be kept, and the
// verdict looks at them. The Thai photograph's strips: four reads in
// English, every one under 30, leave the page at the detection's turn; read
// in Thai's model they would turn on the page's writing, told from the band
// at the top of its print only once the page is turned.
// Since: the check hands the recogniser the writings of the signed text it
// checks the page against (the record this computer holds, never anything
// read off the page), the one holding the most letters first, and the page
// is read first as it stands, levelled, in that writing's model, mended as
// before (its unsure words' places told and read again). Where most of its
// letters read surely on lines running across, and most of its words stay
// in that model, that reading is the page's: its turn and writing are not
// told on the whole page, nor on the band at the top of its print, and no
// strips are read. Any other page (turned, printed in another writing than
// the record's, read unsure) is then read exactly as before: a page on its
// side or upside down costs that first reading more. A record mostly in a
// writing with marks over and under its letters (Thai) is read as before
// (see below). The scanner reads a page before its code is known, so
// there, with no record held yet, the page is read as before; the bench's
// check, like the page program's, is handed the record's text. Warm
// checks, millions (after: the mean of the bench's four checks less the
// models' loading, which gives 4,508 for the English scan before); every
// outcome line of the page program the same (the rows run: unchanged,
// altered, agreement, terms in figure signs, stamped desk photographs, the
// Thai lease scans, turned and wrongly turned shots, disabled rows
// included):
//                        whole check        one plain pass   ratio
//   English, scanned     4,506 ->  3,638        2,081        2.17 -> 1.75
//   English, photographed 7,465 -> 4,866       2,748        2.72 -> 1.77
// The English scan's detections 1,171 -> 300 a check: the whole page's
// (753) and its band's (200) are not told; the places of its unsure words
// still are. The English photograph's strips (1,875) are not read.
// Tried and dropped: Thai records read so too. The Thai scan went 7,253 ->
// 6,481 (3.86 -> 3.45), the Thai photograph 12,329 -> 7,543 (5.56 ->
// 3.40; the photograph read whole in Thai, not in English with its Thai
// words read again one by one, the lease's scan as before less the
// detections).
// Most Thai rows read as well or better (signed lines read on
// altered photographs where they were unreadable, four altered agreement
// pages "Partly checked." -> "Changed."), but the Thai model ran the Latin
// print into its letters where the band's choice had read it in English:
// the stamp's first line on an unchanged photograph of the last page read
// as a mix of Thai and Cyrillic (still "Signed.", the stamp no longer
// found as such), and an agreement scan with one word put in in Latin
// went "Changed." -> "Partly checked.", the word no longer read. Left for
// a reading of Thai pages' Latin lines that holds.
// Since: the application reads the page so. The scanner, once it has found
// the card, reads only the line the signing prints under it (a strip as
// wide as the card and a third of it deep, its light evened, read once
// upright in English), and where that line holds a document code it leaves
// the page to the check, which reads it against the text of the record it
// judges it with. A page whose line holds no code (no card found, a code
// printed elsewhere, in a link) is read whole by the scanner as before, and
// a page no record judges (nothing published under its code, a record that
// does not read, a fetch that failed) is read by the check as before. The
// check above is that flow; the card's search is the scanner's, the same
// before and after, and not counted. One warm check under callgrind (the
// check alone collected, the models' loading left out), millions; before:
// the scanner's plain reading and the check, as the application ran them
// (the line under the card less the English model's loading, which it
// pays first):
//                          whole check     line under the card  one plain pass  ratio
//   English, scanned       4,506 -> 4,301          664            2,081      2.17 -> 2.07
//   English, photographed  7,466 -> 5,437          570            2,748      2.72 -> 1.98
//   Thai, scanned          7,253 -> 7,946          690            1,881      3.86 -> 4.22
//   Thai, photographed    12,329 -> 12,283          622            2,217      5.56 -> 5.54
// The line under the card costs a quarter to a third of one plain pass:
// two short lines, but read by the page's engine, which weighs every
// glyph's other candidates. A Thai record's page is read as before (see
// above), so for it the line is only added: the Thai scan's check grew by
// it (the photograph's moved less than the measure's own spread). Every
// outcome line of the page program the same (the rows run: unchanged,
// altered, agreement, car sale, terms in figure signs, stamped desk
// photographs, the Thai lease scans, turned, sideways, upside-down and
// wrongly turned shots, disabled rows included), its rows' photographs now
// checked as the application checks them.
// Tried and dropped: the line read without its light evened. On the
// English photograph it read a nought of the code as "Q", of which no code
// is made, so the page was read whole after it: 8,078, worse than before.
// Since: the line under the card is read as a row of print, not its strip
// laid out as a page. The band under the card is a fifth of the card's
// width deep (the gap over the line, the line, a footer under it), its
// light evened, sheared level at the slope within six degrees at which its
// ink gathers into the fullest rows (a page photographed at a slant on a
// desk slants the line across the band, which read as one row it gave no
// code: the desk photographs' line gave none until it was levelled), and
// its rows read one by one, as lines, in English, top to bottom until one
// holds a code. Warm checks, counted
// as above, millions; every outcome line of the page program the same (the
// rows run as above):
//                          whole check     line under the card  one plain pass  ratio
//   English, scanned       4,301 -> 4,033      664 -> 394          2,081      2.07 -> 1.94
//   English, photographed  5,437 -> 5,243      570 -> 377          2,748      1.98 -> 1.91
//   Thai, scanned          7,946 -> 7,659      690 -> 401          1,881      4.22 -> 4.07
//   Thai, photographed    12,283 -> 12,047     622 -> 387          2,217      5.54 -> 5.43
// The line's reading is now nearly all the recogniser's own reading of
// the one row (its models' loading, paid on the first page, left out);
// finding the band's rows and levelling them costs about 33 of it (the
// band's darkest and lightest greys taken from a count of each grey: sorted
// out of its pixels they cost 35 more, for the same greys).
// Since: main's later verdict (clause signs compared, a long word's one
// letter read plainly, a Thai line's sharpened cut read again) merged in.
// Warm checks, counted as above, millions; before: main's check as it
// runs on main today (the scanner's plain reading of the page and the
// verdict), after: this flow over main's verdict; every outcome line of
// the whole page program (disabled rows included) the same as main's:
//                          whole check        one plain pass  ratio
//   English, scanned       4,510 ->  4,034        2,081      2.17 -> 1.94
//   English, photographed  7,470 ->  5,244        2,748      2.72 -> 1.91
//   Thai, scanned          7,257 ->  7,658        1,881      3.86 -> 4.07
//   Thai, photographed    11,659 -> 12,049        2,217      5.26 -> 5.43
// A Thai record's page is still read as before, so the line under the
// card (about 400) is only added to its check.
// Tried and dropped: the verdict handed what the line under the card read,
// the line travelling with the codes to the check and standing where the
// page's reading places the stamp, so that a run of the stamp's first
// line it read as printed would not be read again. It saved nothing. Read
// as one row, the line under the card takes the label's small capitals
// beside the large figures for small letters just as the page's reading
// does: on the English scan it read the same runs wrong ("pocument" for
// the label, a glyph too many in the code, "sicneD"), settled none of
// them, and the stamp's first line was read again run by run as before
// (458). On the flat English photograph the page's reading already says
// every run as printed, and nothing is read again with or without it.
// It would pay only if the line under the card were read run by run, each
// run in its own size, as the verdict reads the stamp again: the scanner
// would then read three short runs where it reads one row (about 390),
// and the check none of the stamp's first line; not tried.
// Since: so it is. The line under the card is read run by run where a gap
// of eight points parts its row, each run alone as a line in English,
// enlarged to some four pixels a point as the verdict reads the stamp
// again, and the row read whole only where that reading holds no code (or
// where a run's ink reads as no words). The reading goes with the page to
// the verdict where the page is the still it was read from, and each run
// of the stamp's first line it read as printed (by the same rule the
// page's own reading is held to) is not read again. Warm checks, counted
// as above, millions, each part less the models' loading it pays on the
// first page; before: main as it runs today, after: this:
//                          whole check       line under the card  page's reading     the verdict
//   English, scanned       3,832 ->  3,450       394 -> 470        2,709 ->  2,708     667 -> 209
//   English, photographed  5,042 ->  5,109       377 -> 444        3,970 ->  3,970     470 -> 470
//   Thai, scanned          7,455 ->  7,522       401 -> 467        6,427 ->  6,427     565 -> 565
//   Thai, photographed    11,495 -> 11,392       387 -> 438       10,193 -> 10,194     690 -> 535
// The three runs cost some 50 to 76 more than the one row read whole did.
// On the English scan the verdict reads none of the stamp's first line
// again, on the Thai photograph less of it; on the English photograph the
// page's reading already says the line as printed, and on the Thai scan
// the verdict reads none of it again either way: there nothing pays the
// runs, and the check costs what they cost more.
// The page's reading costs what it did. It seemed to cost some 136 more
// on every capture while the runs were read as pages (the layout looked
// for in each): the first reading that asks which models are installed
// loads the English model once to list them (about 540, a fourth of it
// counted to each check of a run of four). That was the line under the
// card's reading of its row; with the row no longer read, it was the
// page's reading. It is loading, not reading, and is counted out with the
// rest of the models' loading; the line reader the runs are now read with
// asks, so the line under the card pays it again. Read as lines, the runs
// cost some 12 less than read as pages: on these four pages the same words
// read to the same confidences.
// Not reached: a page turned a quarter gets its code from the whole page
// read. The band under the card is cut upright; the search's outcome as
// the scanner keeps it holds no turn of the card (the engine's result says
// only whether the patch it decoded was turned a quarter, not which way up
// the card stood), so the band cannot yet be cut in the card's own turn.
// All three together (the page read against the record, the ink found in
// one pass, no word read again that none could replace): warm checks, the
// four of a run less the models' loading, over four, millions; before, the
// figures above as they stood before the three:
//                          whole check        one plain pass   ratio
//   English, scanned       4,506 ->  3,831        2,081        2.17 -> 1.84
//   English, photographed  7,466 ->  5,042        2,748        2.72 -> 1.83
//   Thai, scanned          7,253 ->  7,457        1,881        3.86 -> 3.96
//   Thai, photographed    11,654 -> 11,497        2,217        5.26 -> 5.19
// The Thai scan pays the line under the card (about 400) and reads its
// page as before, so it is dearer than it was.
// Since: a Thai record's page is read against the record too, without
// the detection on the whole page: the writing the record is in stands in
// for it (on the Thai scan it named the page Latin, unsure; on others
// Cyrillic). The band at the top of the print is still told, on the page
// as it stands, levelled, and the page is read first in Thai's model only
// where that band is surely Thai, as it was read first before; it is kept
// where most of its letters read surely and most of its words stay in
// Thai's model. Any other page (its band told Latin, as on the
// photograph; turned; not read surely) is read as before, from the grey,
// ink and evened page already made and, at the turn it stands, neither
// levelled nor its band told again. Warm checks, counted as above,
// millions:
//                           whole check        one plain pass   ratio
//   Thai, scanned           7,457 ->  6,897        1,881        3.96 -> 3.67
//   Thai, photographed     11,497 -> 11,500        2,217        5.19 -> 5.19
//   Thai, on a desk        10,034 ->  7,449
//   beside Thai, scanned    4,452 ->  4,452
//   beside Thai, photographed 5,948 -> 5,948
// (beside Thai: the record is English; its page is read as before). The
// scan's detection on the whole page (about 560) is not told; on the
// desk photograph neither is it, nor are the strips read that it was
// unsure of the page's turn for. The
// photograph, whose band is told Latin, is read as before (3 more, about
// what finding the pieces of its ink a second time costs). Every outcome
// line of the page program the same (every row, disabled ones included)
// but one, on a changed page: the stamped Thai last page, scanned, with
// "not" printed into its first line before the tenant, "Partly checked."
// (that line unread) -> "Changed." (that line differs). The whole page's
// detection named it Cyrillic with no confidence, so it was read in
// Cyrillic's model, then in English's; its band is surely Thai, and it is
// now read first in Thai's model, as the same page with "not" at the
// line's end was before.
// Tried and dropped: the page read again from its image where it does not
// read in Thai's model. The photograph, read so every time, paid its ink,
// evening and levelling twice: 11,497 -> 12,319.
// Since: a page read against a record whose writings have models here
// reads the words its model reads poorly again in the models of the
// record's other writings and in English (the stamp's), and tells the
// writing where they stand only where they leave their line half unread.
// It told it for every line holding such a word, the span of them and up
// to four of them alone, each telling dearer than reading the word (the
// detection weighs every piece of ink at four turns): on an English page,
// the stamp's first line's small capitals, told Latin, Cyrillic, Fraktur,
// Devanagari, Hebrew or Arabic and read in those models, some of them
// surely. The verdict now reads those runs again in English where they
// are not read as printed, and two such readings at two scales that
// plainly say another time or code make the stamp a change. With the line
// under the card read run by run (above) as well. Warm checks, counted as
// above, millions; one plain pass in brackets:
//                          main          unsure words     and the runs    ratio
//   English, scanned       3,832            3,513            3,133        1.84 -> 1.51   (2,081)
//   English, photographed  5,042            4,394            4,161        1.83 -> 1.51   (2,748)
//   beside Thai, scanned   4,452            3,663            3,639
//   beside Thai, photo.    5,948            4,817            4,569
//   Thai, scanned          7,457            7,457            7,522        3.96 -> 4.00   (1,881)
//   Thai, photographed    11,497           11,497           11,390        5.19 -> 5.14   (2,217)
// A Thai record's page has its unsure words' writing told where they
// stand as before, so the first change leaves it as it was.
// All of it together (the unsure words, the runs, a Thai record's page
// without the whole page's detection): warm checks, counted as above,
// millions; before: the tip these three started from:
//                          whole check        one plain pass   ratio
//   English, scanned       3,832 ->  3,132        2,081        1.84 -> 1.51
//   English, photographed  5,042 ->  4,160        2,748        1.83 -> 1.51
//   Thai, scanned          7,457 ->  6,964        1,881        3.96 -> 3.70
//   Thai, photographed    11,497 -> 11,396        2,217        5.19 -> 5.14
// None reaches 1.5. On the English pages what is left beyond one plain
// pass is the ink found and evened (200), the line under the card (470)
// and the card's mark read again where the stamp prints it (150); on the
// Thai pages, each Thai line read alone twice besides the page's reading
// (about 1,400 on the scan), whose two readings tell a line the
// recogniser disagrees with itself on.
// Since: a colour page is turned grey four pixels at a time (its grey
// unchanged), and a page read against a record is evened once, after it
// is levelled, where it was evened as it stood too though nothing read it
// so. Warm checks, counted as above, millions:
//                          before     after    one plain pass   ratio
//   English, scanned       3,132  ->  3,095        2,081        1.51 -> 1.49
//   English, photographed  4,160  ->  3,991        2,748        1.51 -> 1.45
//   beside Thai, scanned   3,639  ->  3,602
//   beside Thai, photo.    4,569  ->  4,401
//   Thai, scanned          6,964  ->  6,927        1,881        3.70 -> 3.68
//   Thai, photographed    11,396  -> 11,360        2,217        5.14 -> 5.12
//   Thai, on a desk        7,510  ->  7,457
// And the card of a page levelled before it was read (a photograph, held
// at a tilt) searched first, as a desk photograph's is, rather than after
// the single pass that reads a scan's and never a photograph's:
//   English, photographed  3,991  ->  3,827        2,748        1.45 -> 1.39
// Measured apart from the change above, on the tip it started from:
// a page read against a record keeps a Thai line whose reading
// (the page's in Thai's model, or its words' read one by one in it)
// already says a line of the record, as the verdict would judge it, as it
// stands: it is not read again in English, word by word or alone twice.
// Warm checks, counted as above, millions:
//                           whole check        one plain pass   ratio
//   Thai, scanned           6,964 ->  4,910        1,881        3.70 -> 2.61
//   Thai, photographed     11,396 -> 10,437        2,217        5.14 -> 4.71
//   Thai, on a desk         7,510 ->  5,681
//   beside Thai, scanned    3,639 ->  3,639
//   beside Thai, photographed 4,569 -> 4,570
// On the scan no Thai line is read alone any more, nor does the verdict
// read one again. The photograph is read in English first (its band is
// told Latin) and its Thai words read again word by word there (about
// 2,500), and its turn and writing told (about 4,100): an English
// reading of Thai print says no line of the record. Beside Thai, the
// record is English and its lines mix Latin into Thai: nothing changes.
// An English record's lines are read once already: nothing to save.
// All of it together, on the tip (warm checks, counted as above, millions;
// before: the tip these started from):
//                          whole check        one plain pass   ratio
//   English, scanned       3,132 ->  3,094        2,081        1.51 -> 1.49
//   English, photographed  4,160 ->  3,827        2,748        1.51 -> 1.39
//   beside Thai, scanned   3,639 ->  3,602
//   beside Thai, photo.    4,569 ->  4,236
//   Thai, scanned          6,964 ->  4,874        1,881        3.70 -> 2.59
//   Thai, photographed    11,396 -> 10,233        2,217        5.14 -> 4.62
//   Thai, on a desk        7,510 ->  5,629
// Both English pages are within 1.5 times one plain pass; the Thai pages
// are not. The Thai photograph is still read without its record's writing
// first (its band at the top, cut across the page, holds the page's dark
// edge and is told nothing surely); read first in Thai it would cost about
// 5,450, but Thai's layout joins the stamp's code and time rows into one
// line there, which English then reads as one.
// Since: a Thai record's page read in Thai's model has its poorly read
// words read again in English first, as an English record's page does,
// and their writing told only where they leave their line half unread.
// On the scan the detection named the stamp's code Latin and, at two of
// its words, Cyrillic with no confidence, whose model then read both for
// nothing. Warm checks, counted as above, millions:
//                           whole check        one plain pass   ratio
//   Thai, scanned           4,874 ->  4,679        1,881        2.59 -> 2.49
//   Thai, on a desk         5,629 ->  5,101
//   Thai, photographed     10,233 -> 10,233   (read in English first)
//   English, scanned        3,094 ->  3,095
//   English, photographed   3,827 ->  3,828
//   beside Thai, scanned    3,602 ->  3,602
// Four outcome lines of altered Thai pages moved, none to or from
// "Signed.": two scans (another name, a name beside) "Partly checked." ->
// "Changed.", the last page with "not" before the tenant "Changed." ->
// "Partly checked." (the line left unread), and a page with a picture
// now with one line unread besides its two places of unread ink.
// Tried and dropped: only a writing named with no confidence left
// untried (the Thai scan 4,797, the rest as they were): the page with
// "not" moved just the same, its "Changed." owed to such a model.
// Why the page's own reading in Thai's model costs more than one plain
// pass: that pass, though it asks for Thai, reads English alone (the
// writing it asks for names no model the pass loads; not Thai beside
// English, as said above), and reads the Thai print as Latin letters. Both
// lay out the page alike (734 and 732) and read the same seven lines, but
// a line costs 244 in Thai's model against 147 in English's: the page's
// reading 2,464, the pass's 1,776. Beside the page's reading, the scan's
// check is 1.90 times.
// Since: a page read against a record in a writing the strips are not
// read in (the Thai photograph: its record Thai, its strips in English),
// whose sixteenths read under 7.5 at both its turns across, keeps the
// detection's turn without its eighths read: they read 5 to 8.3 on every
// such page checked, where a turn needs 30. Warm checks, counted as above,
// millions; every outcome line of the page program the same:
//                          whole check        one plain pass   ratio
//   Thai, photographed    10,233 ->  9,003        2,217        4.62 -> 4.06
//   Thai, on a desk        5,629 ->  5,629
//   beside Thai, photo.    4,236 ->  4,236
//   English, photographed  3,827 ->  3,828        2,748        1.39 -> 1.39
// (the photograph's strips 2,306 -> 1,087 a check: its sixteenths in
// English at its two turns are left). Read in Thai's model a strip does
// not tell the turn: the stamped Thai page upside down reads 30.7 as it
// lies and 27.2 turned upright, the photograph 4.0 upright and 28.5 upside
// down; nor is the detection sure of the photograph's turn (0.43).
// Since: one plain pass asked for Thai reads in Thai's model beside
// English (before, it loaded English alone and read Thai print as Latin
// letters, so its figure for the Thai pages was no reading of them). One
// plain pass is counted here as the recogniser's four calls less the
// models' loading, over four (a little under the figures above: the
// English scan 2,046 where 2,081 was counted). All of this stop's changes
// together, warm checks, millions:
//                          whole check        one plain pass   ratio
//   English, scanned       3,094 ->  3,097        2,046         1.51
//   English, photographed  3,827 ->  3,829        2,577         1.49
//   Thai, scanned          4,874 ->  4,681  1,846 -> 2,510   1.94 -> 1.86
//   Thai, photographed    10,233 ->  9,005  2,047 -> 3,745   2.73 -> 2.40
//   Thai, on a desk        5,629 ->  5,104        3,756      1.50 -> 1.36
//   beside Thai, scanned   3,602 ->  3,603        3,219         1.12
//   beside Thai, photo.    4,236 ->  4,237        3,924         1.08
// (ratios before are against the pass in Thai's model).
// Since: the ink mask's paper map made as Leptonica makes it, eight pixels
// at a time (122 -> 37 a page), and the scanner's reading of the card on
// the still that is the check's page taken for the stamp's card where it
// stands at the card's place, rather than the card decoded again (about
// 150 a scan, 300 a photograph). Warm checks, millions, counted as the
// segment between the third and the fourth check of a run (within a few
// millions of the count above); every outcome line of the page program
// the same:
//                          whole check        one plain pass   ratio
//   English, scanned       3,097 ->  2,856        2,046      1.51 -> 1.40
//   English, photographed  3,829 ->  3,443        2,577      1.49 -> 1.34
//   Thai, scanned          4,681 ->  4,439        2,508      1.87 -> 1.77
//   Thai, photographed     9,005 ->  8,604        3,743      2.41 -> 2.30
//   Thai, on a desk        5,104 ->  5,018        3,756      1.36 -> 1.34
//   beside Thai, scanned   3,603 ->  3,366        3,219      1.12 -> 1.05
//   beside Thai, photo.    4,237 ->  3,852        3,924      1.08 -> 0.98
// The Thai scan's check beyond its pass: the stamp's three Latin lines
// read again in English 721 (two of them the halves of the first line the
// scanner read under the card), the line under the card 465, the band at
// the top of the print told 216, the page evened 132, its unsure words
// again in English 153. The Thai photograph's: its band is told Latin with
// no confidence, so the page is read as if nothing were expected: its turn
// and writing told (1,688), its unsure words again in the writings told
// (2,280). Set one bit a pixel with the photograph's shaded edge beside
// it, the band's letters come out too bold to tell (with the edge's specks
// taken away they still are); cut to its print alone and set so, the band
// is told Thai (6.67). Told so where the whole band is unsure, the check
// was 4,873 (1.30), but the page is then read first in Thai both ways, and
// the two readings part: read for the Thai record, the first word of the
// stamp's code line stays misread ("vocument"), where read without the
// record the writings told about it bring a model that reads "DOCUMENT".
// The record would then change the reading rather than only save work on
// it, so this was left.
#include "VelmoraVault/HolderMark/ScanCardRecord.h"
#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Documents/DocumentDraft.h"
#include "VelmoraVault/Documents/DocumentText.h"
#include "VelmoraVault/Documents/DocumentVerdict.h"
#include "VelmoraVault/Documents/PageReader.h"
#include "VelmoraVault/Documents/PaperDiff.h"
#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraVault/Documents/SignedPage.h"
#include "VelmoraVault/Scanner/PageReader.h"
#include "VelmoraVault/Scanner/ScanHeld.h"
#include "VelmoraVault/Scanner/ScanImaging.h"
#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/TimeText.h"
#include "tests/support/chain/TestKey.h"
#include "tests/support/paper/Lease.h"
#include "tests/support/paper/Paper.h"
#include "tests/support/raster/Raster.h"
#include "tests/support/paper/SignedPaper.h"
#include "velmora-decode/velmora_engine.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace velmora;

namespace {

const char* const kWords[] = {"lease", "rent", "tenant", "landlord", "deposit", "month", "notice", "repair",
                              "water", "keys",  "$1,200.50", "2025",   "shall",   "pay",  "within", "days"};

// A line of words cut to exactly 60 characters.
std::string line(std::mt19937& random)
{
    std::string text;
    while (text.size() < 60)
        text += std::string(text.empty() ? "" : " ") + kWords[random() % std::size(kWords)];
    text.resize(60);
    while (text.back() == ' ')
        text.back() = 'x';
    return text;
}

struct Fixture {
    std::string signedText;
    PaperDiff::Input read;

    Fixture()
    {
        std::mt19937 random(11);
        std::vector<std::string> pages;
        std::vector<std::string> middle;
        for (int p = 0; p < 3; ++p) {
            std::string page;
            for (int k = 0; k < 60; ++k) {
                const std::string l = line(random);
                if (p == 1)
                    middle.push_back(l);
                page += (k ? "\n" : "") + l;
            }
            pages.push_back(page);
        }
        signedText = DocumentText::canonicalText(pages);

        // The middle page as a camera reads it: every seventh line with a
        // few characters wrong.
        std::vector<PaperDiff::ReadLine> lines;
        for (std::size_t k = 0; k < middle.size(); ++k) {
            std::string l = middle[k];
            if (k % 7 == 3)
                for (std::size_t at : {5u, 23u, 41u})
                    l[at] = 'l';
            lines.push_back({l, 80.0 + static_cast<double>(k % 20)});
        }
        read = PaperDiff::Input::lines(std::move(lines));
    }
};

void BM_CompareThreePagesWithOneRead(benchmark::State& state)
{
    static const Fixture fixture;
    for (auto _ : state) {
        PaperDiff::Result result = PaperDiff::compare(fixture.signedText, fixture.read, std::string("9aec2ec9588bbb27"));
        benchmark::DoNotOptimize(result);
        if (result.page != 2 || !result.this_document)
            state.SkipWithError("the middle page was not chosen");
    }
}
BENCHMARK(BM_CompareThreePagesWithOneRead)->Unit(benchmark::kMillisecond);

struct StampFixture {
    Bytes pdf;
    SignedDocument document;
    ScanCardRecord card;

    StampFixture()
    {
        std::mt19937 random(3);
        std::vector<std::vector<std::string>> pages(10);
        for (auto& page : pages)
            for (int k = 0; k < 48; ++k)
                page.push_back(line(random));
        pdf = paper::makePdf(pages, std::string("Lease"));
        document.code = "9aec2ec9588bbb27";
        document.title = "Lease";
        document.signed_at = "2026-03-05T22:07:31.123Z";
        std::vector<std::uint8_t> material(91);
        for (std::size_t i = 0; i < material.size(); ++i)
            material[i] = static_cast<std::uint8_t>(i * 31 + 7);
        const auto size = static_cast<std::uint32_t>(material.size());
        const VelmoraRenderResult query = velmora_scan_card(material.data(), size, nullptr, 0);
        std::string json(query.length, '\0');
        velmora_scan_card(material.data(), size, reinterpret_cast<std::uint8_t*>(json.data()), query.length);
        card = ScanCardRecord::fromWire(json);
    }
};

void BM_RenderSignedPageOfTenA4Pages(benchmark::State& state)
{
    static const StampFixture fixture;
    const SignedPage::StampFont font{std::filesystem::path(VELMORA_FONT_DIR) / "spline-sans-mono-latin-400-normal.woff"};
    for (auto _ : state) {
        Bytes stamped = SignedPage::render(fixture.pdf, fixture.document, fixture.card, font);
        benchmark::DoNotOptimize(stamped);
    }
}
BENCHMARK(BM_RenderSignedPageOfTenA4Pages)->Unit(benchmark::kMillisecond);

// The lease signed in one writing, and its deposit page printed unchanged
// and captured.
struct LeaseFixture {
    static constexpr std::string_view locator = "0123456789abcdef";
    static constexpr std::string_view entry = "6C0C2D4E-8B1A-4F57-9E0D-3A2B1C4D5E6F";
    test::TestKey key = test::TestKey::generate();
    SignedDocument record;
    SignedDocument::Verdict check;
    PageImage page;

    LeaseFixture(paper::Writing writing, paper::Capture capture)
        : record(SignedDocument::sign(
              DocumentDraft::make(paper::leasePdf(writing), paper::leasePageTexts(writing), std::string("Lease")),
              locator, entry, "biometry_current_set", timeString(Date{1'746'100'800}),
              [this](const Bytes& statement) { return key.signDER(statement); })),
          check(record.verify(locator, record.code, {{std::string(entry), key.publicKeyDER()}}))
    {
        const text::GreyImage grey = paper::captured(
            paper::printedLeasePage({writing, paper::kDepositPage}, groupedDocumentCode(record.code)), capture);
        page = {grey.width, grey.height, std::make_shared<const std::vector<std::uint8_t>>(text::toBGRA(grey))};
    }
};

void BM_ReadAndJudgeALeasePage(benchmark::State& state)
{
    const auto writing = state.range(0) ? paper::Writing::cyrillic : paper::Writing::latin;
    const auto capture = state.range(1) ? paper::Capture::photo : paper::Capture::scan200;
    const LeaseFixture fixture(writing, capture);
    for (auto _ : state) {
        const std::vector<OCRLine> lines = PageReader::read(fixture.page.view());
        DocumentVerdict verdict =
            DocumentAsk::verdict(fixture.record, fixture.check, false, LeaseFixture::locator, fixture.record.code,
                                 std::nullopt, PageReader::diffInput(lines), DocumentVerdict::Source::published,
                                 fixture.page);
        benchmark::DoNotOptimize(verdict);
        if (verdict.word != DocumentVerdict::Word::wasSigned)
            state.SkipWithError("the unchanged page did not read \"Signed.\"");
    }
}
// One plain pass of the recogniser over the same page, in its English model
// alone: what reading and judging the page is measured against. The whole
// check finds the page's turn, tilt and writings and accounts for its ink
// besides, and should stay within half as long again as this.
void BM_ASingleReadOfALeasePage(benchmark::State& state)
{
    const auto writing = state.range(0) ? paper::Writing::cyrillic : paper::Writing::latin;
    const auto capture = state.range(1) ? paper::Capture::photo : paper::Capture::scan200;
    const LeaseFixture fixture(writing, capture);
    for (auto _ : state) {
        std::vector<std::string> lines =
            TesseractRecogniser::shared().recognise(fixture.page.view(), ImageOrientation::up, {});
        benchmark::DoNotOptimize(lines);
    }
}
// English and Russian, scanned and photographed, by the wall clock.
void leasePages(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"russian", "photo"})
        ->Args({0, 0})
        ->Args({0, 1})
        ->Args({1, 0})
        ->Args({1, 1})
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_ASingleReadOfALeasePage)->Apply(leasePages);
BENCHMARK(BM_ReadAndJudgeALeasePage)->Apply(leasePages);

// The lease signed by the product's own signing, its last page as the
// signing stamps it (the signer's scan card, the code line and the check
// line under the lease's lines), printed and captured: scanned at 200 dpi,
// photographed flat, or photographed lying on a darker desk (the page
// found, straightened and read). In English, in English beside Thai names
// and all in Thai.
struct StampedFixture {
    paper::Writing writing;
    paper::SignedPaper lease;
    PageImage page;

    StampedFixture(paper::Writing w, paper::Capture capture)
        : writing(w), lease(paper::leasePdf(w), paper::leasePageTexts(w))
    {
        const int last = static_cast<int>(paper::leasePageTexts(w).size()) - 1;
        const text::GreyImage grey = paper::captured(paper::renderPage(lease.stamped(), last, 200), capture);
        page = {grey.width, grey.height, std::make_shared<const std::vector<std::uint8_t>>(text::toBGRA(grey))};
    }

    static StampedFixture of(const benchmark::State& state)
    {
        static constexpr paper::Writing writings[] = {paper::Writing::latin, paper::Writing::besideThai,
                                                      paper::Writing::thai};
        static constexpr paper::Capture captures[] = {paper::Capture::scan200, paper::Capture::photo,
                                                      paper::Capture::deskPhoto};
        return StampedFixture(writings[state.range(0)], captures[state.range(1)]);
    }
};

// The whole check of the stamped page, as the application runs it on a
// photograph once the scanner found the card on it (the card's search is
// the scanner's, and not counted): the line under the card read for the
// code; the page cut out of the photograph, read whole for a check against
// the lease's signed text, judged with its crops. Where no card is found,
// or the line under it holds no code, the page is read as any page is.
// The word it reads is kept as a counter (1 "Signed.", 2 "Partly
// checked.", 3 "Changed."), and whether the line under the card gave the
// code (1) or not (0).
void BM_CheckAStampedLeasePage(benchmark::State& state)
{
    const StampedFixture fixture = StampedFixture::of(state);
    const ScanImaging::Bitmap still{fixture.page.width, fixture.page.height, fixture.page.bgra};
    const ScanImaging::SearchOutcome found = ScanImaging::search(
        still, raster::NO_DEADLINE_MS, ScanImaging::engineCrop(std::nullopt, still.width, still.height));
    std::optional<ScanRect> card;
    std::optional<ScannedCard> scanned;
    if (found.status == 0)
        card = ScanHeld::cardRect(found.cropX, found.cropY, found.cropWidth, found.cropHeight, still.width,
                                  still.height);
    if (card)
        scanned = ScannedCard{card->x, card->y, card->width, card->height, hexNumber(found.locator)};
    bool codeUnderCard = false;
    const auto check = [&] {
        codeUnderCard = false;
        std::vector<OCRLine> underCard;
        if (card) {
            underCard = recognisedCodeLine(still, *card);
            codeUnderCard = holdsCodeUnderCard(underCard, *card);
        }
        const PageImage page = PageReader::pageOnly(fixture.page);
        // The line under the card, and the card the scanner read, go with
        // the page where the page is the photograph they were read from.
        if (!codeUnderCard || page.cutFrom)
            underCard.clear();
        const std::vector<OCRLine> lines =
            codeUnderCard ? PageReader::readAgainst(page.view(), fixture.lease.record.text,
                                                    TesseractRecogniser::shared(), underCard)
                          : PageReader::read(page.view());
        return DocumentAsk::verdict(fixture.lease.record, fixture.lease.check, false, fixture.lease.locator,
                                    fixture.lease.record.code, std::nullopt, PageReader::diffInput(lines),
                                    DocumentVerdict::Source::published, page, TesseractRecogniser::shared(),
                                    underCard, page.cutFrom ? std::optional<ScannedCard>() : scanned);
    };
    // Warm: the models this thread reads with are loaded once, before the
    // clock starts, as they are by the time a person checks a second page.
    DocumentVerdict::Word word = check().word;
    for (auto _ : state) {
        DocumentVerdict verdict = check();
        word = verdict.word;
        benchmark::DoNotOptimize(verdict);
    }
    state.counters["word"] = word == DocumentVerdict::Word::wasSigned       ? 1
                             : word == DocumentVerdict::Word::partlyChecked ? 2
                             : word == DocumentVerdict::Word::changed       ? 3
                                                                            : 0;
    state.counters["codeUnderCard"] = codeUnderCard ? 1 : 0;
}
// One plain pass of the recogniser over the same image, in English and the
// model of the page's other writing when it has one.
void BM_ASingleReadOfAStampedLeasePage(benchmark::State& state)
{
    const StampedFixture fixture = StampedFixture::of(state);
    TextRecognitionRequest request;
    request.usesLanguageCorrection = false;
    if (fixture.writing != paper::Writing::latin)
        request.writings = {"Thai"};
    TesseractRecogniser::shared().recognise(fixture.page.view(), ImageOrientation::up, request);
    for (auto _ : state) {
        std::vector<std::string> lines =
            TesseractRecogniser::shared().recognise(fixture.page.view(), ImageOrientation::up, request);
        benchmark::DoNotOptimize(lines);
    }
}
// English, English beside Thai and Thai; scanned, photographed flat and on
// a desk; by the wall clock, a few runs each.
void stampedPages(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"writing", "capture"});
    for (int writing : {0, 1, 2})
        for (int capture : {0, 1, 2})
            b->Args({writing, capture});
    b->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_ASingleReadOfAStampedLeasePage)->Apply(stampedPages);
BENCHMARK(BM_CheckAStampedLeasePage)->Apply(stampedPages);

} // namespace

BENCHMARK_MAIN();
