// The 256 join words, in table order: byte value b stands for word b.

#include "VelmoraVault/Roster/JoinWords.h"

namespace velmora::JoinWords {

// The order is part of what two devices must agree on: each works out its words alone, so moving
// or replacing one entry makes devices with different tables show different words for the same
// join. Byte 0 gives "aardvark", byte 16 "apricot" and byte 255 "yard"; with eight words to a
// line, a word's index is eight times its line plus its column, both from 0. A full table lets any
// byte index it without a range check. Too few initialisers would still compile and leave empty
// words at the end. Any edit also changes the table digest kept in the header.
const std::array<std::string_view, 256> list = {
    "aardvark", "abiding", "abyss", "acid", "acuteness", "afraid", "aghast", "aidless",
    "alchemy", "almanac", "altitude", "amendment", "amplifier", "anesthesia", "anonymous", "aorta",
    "apricot", "arena", "arrowhead", "aseptic", "asparagus", "atom", "auditorium", "avalanche",
    "awhile", "azalea", "bakery", "basket", "blimp", "body", "boots", "boxlike",
    "bubblegum", "bunny", "cadillac", "cakewalk", "carrot", "ceasefire", "ceramics", "chlorine",
    "cinnamon", "clergyman", "cobweb", "cognitive", "copier", "coverless", "crib", "cucumber",
    "cup", "cyclist", "cytoplasm", "dalmatian", "daughter", "debris", "degree", "deodorant",
    "device", "diffuser", "dioxide", "dividers", "dominoes", "downstairs", "droppings", "duffel",
    "dustpan", "dwindling", "easel", "eclipse", "educator", "egomaniac", "elephant", "elongated",
    "embroidery", "emperor", "energy", "enjoyably", "ensemble", "epidemic", "eruption", "essay",
    "etiquette", "evacuation", "excerpt", "exorcist", "fabric", "family", "feasibly", "feline",
    "fettuccine", "fiddle", "fixture", "flypaper", "fondue", "fragment", "fryingpan", "gangway",
    "gearbox", "gerbil", "gibberish", "giraffe", "glisten", "gnomish", "gooey", "governor",
    "grumbling", "gumdrop", "gynecology", "haiku", "hardhat", "headband", "hemoglobin", "hubcap",
    "human", "hybrid", "icepack", "idly", "imaging", "iodine", "irksome", "issueless",
    "ivory", "jalapeno", "jaundice", "jeep", "jezebel", "jockstrap", "journal", "juggle",
    "junkyard", "kamikaze", "kennel", "kilogram", "kite", "koala", "lantern", "laundry",
    "leftover", "leopard", "lewdness", "lightbulb", "lioness", "liverwurst", "lucidity", "lumberjack",
    "lyrics", "maimed", "mango", "maverick", "moccasin", "monastery", "mousetrap", "mudflow",
    "muppet", "myspace", "napkin", "navigate", "negotiator", "nervously", "nextdoor", "nirvana",
    "numbing", "oasis", "obliterate", "occupation", "oftentimes", "omissible", "onstage", "opera",
    "opulently", "ought", "oxford", "pacemaker", "pamphlet", "patio", "peculiarly", "peony",
    "pewter", "physician", "plywood", "poison", "porcupine", "pretzel", "pseudo", "pulley",
    "pushup", "quarters", "radish", "rarity", "receipt", "reimburse", "renovator", "reservoir",
    "rhapsody", "ribbon", "riptide", "robe", "roundtable", "ruined", "rustproof", "sainthood",
    "sardine", "saxophone", "scooter", "sedative", "senator", "settler", "shovel", "sibling",
    "sisterhood", "skeleton", "sled", "smelliness", "sneezing", "sphinx", "spur", "stingray",
    "suave", "sugar", "sushi", "sycamore", "systemize", "tagalong", "tapestry", "thaw",
    "thumb", "tiger", "tissue", "trucks", "tulip", "tutorial", "ultrasound", "uncle",
    "unhinge", "unmarked", "unroll", "unwrinkled", "update", "upload", "upwind", "urgent",
    "utility", "vagrancy", "vaseline", "vertebrae", "videogame", "violin", "vivacious", "volleyball",
    "wagon", "water", "wick", "wildcat", "wizardry", "workbasket", "wrongdoing", "yard",
};

} // namespace velmora::JoinWords
