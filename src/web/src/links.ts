// Where the wizard points for documentation, services and the subscription.
export const LINKS = {
  documentation: 'https://docs.norvex.example/',
  services: 'https://www.norvex.example/services/',
  community: 'https://www.norvex.example/community/',
  evaluation: 'https://www.norvex.example/subscription/evaluation/',
};
