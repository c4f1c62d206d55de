export { AllowedOperations, AllowedOperationsT } from './orvane/schemas/allowed-operations';
export { DisplayFormat } from './orvane/schemas/display-format';
export { Extension, ExtensionT } from './orvane/schemas/extension';
export { LocalizedText, LocalizedTextT } from './orvane/schemas/localized-text';
export { NodeClass } from './orvane/schemas/node-class';
export { NodeMetadata, NodeMetadataT } from './orvane/schemas/node-metadata';
export { NodeReference, NodeReferenceT } from './orvane/schemas/node-reference';
