// What the README's fragments take as given: the objects of the program
// around them.
declare const system: import('vantix-orvane-native').OrvaneSystem;
declare const client: import('vantix-orvane-native').Client;
declare const provider: import('vantix-orvane-native').Provider;
declare const address: string;
declare const password: string;
/** A "flatbuffers" value and the binary schema of its type. */
declare const buffer: Uint8Array;
declare const schemaBfbs: Uint8Array;
declare const driveBuffer: Uint8Array;
