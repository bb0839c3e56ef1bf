pragma Singleton
import QtQuick

// Wrapping at word boundaries costs the text engine time quadratic in the length of a run
// without a break (a megabyte-long "word" takes minutes); such text wraps anywhere instead,
// which costs linear time. Ordinary text keeps its word wrapping.
QtObject {
    readonly property int longestWord: 2000

    function hasLongRun(text) {
        if (text.length < longestWord)
            return false
        let run = 0
        for (let i = 0; i < text.length; ++i) {
            const c = text.charCodeAt(i)
            if (c <= 32 || c === 0x3000 || c === 0x2028 || c === 0x2029 || c === 0x200B || (c >= 0x2000 && c <= 0x200A))
                run = 0
            else if (++run >= longestWord)
                return true
        }
        return false
    }
}
