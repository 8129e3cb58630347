#ifndef VELMORA_MODELS_GENETICCODE_HPP
#define VELMORA_MODELS_GENETICCODE_HPP

// The standard genetic code and the numbering of the codons, shared by the
// codon model (its states) and the likelihood (the codes of codon patterns).

namespace velmora {

namespace GeneticCode {

// Nucleotides are numbered A, C, G, T = 0 to 3, and the triplet abc is 16a + 4b + c.
constexpr char kNucleotides[4] = {'A', 'C', 'G', 'T'};
// The amino acid of each triplet, '*' for the stop codons TAA, TAG and TGA.
constexpr char kAminoAcids[65] = "KNKNTTTTRSRSIIMIQHQHPPPPRRRRLLLLEDEDAAAAGGGGVVVV*Y*YSSSS*CWCLFLF";
constexpr unsigned kNumSenseCodons = 61;

constexpr unsigned triplet(unsigned a, unsigned b, unsigned c)
{
    return 16 * a + 4 * b + c;
}

constexpr bool isStop(unsigned t)
{
    return kAminoAcids[t] == '*';
}

// The codon state of a triplet: the sense codons numbered from 0 in triplet
// order (AAA = 0 .. TTT = 60); kNumSenseCodons for a stop codon.
constexpr unsigned codonState(unsigned t)
{
    if (isStop(t))
        return kNumSenseCodons;
    unsigned state = 0;
    for (unsigned u = 0; u < t; ++u)
        if (!isStop(u))
            ++state;
    return state;
}

} // namespace GeneticCode

} // namespace velmora

#endif
